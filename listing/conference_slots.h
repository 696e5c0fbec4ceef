// The walk over the board's conference slots: every listing of every slot
// in use that the sysop did not exclude is handed to the listing annotator.
#pragma once

#include "run/run.h"

namespace dtw {

// Walks slots 1..200 of <home>CONFER.CFG, which is only ever read. The file
// is opened and closed around each slot visited, never held open while
// listings are rewritten. A CONFER.CFG that cannot be opened passes every
// slot over; slots beyond its end are not in use.
void annotateListings(Run& run);

}  // namespace dtw
