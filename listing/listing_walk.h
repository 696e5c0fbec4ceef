// What a walk over the board's listings keeps from one listing to the
// next: the batch of listings waiting to be put in place, what it has
// warned of, and the name the screen goes back to; and the commit that
// puts the batch in place.
#pragma once

#include <string>

#include "fileio/stage_context.h"
#include "listing/listing_batch.h"
#include "listing/listing_walk_report.h"
#include "platform/platform.h"
#include "store/count_store.h"

namespace dtw {

struct ListingWalk {
  ListingBatch waiting;
  WalkWarnings warned;
  // The name on the screen's listing row once a listing is passed over:
  // the last one the walk read, or none.
  std::string lastRead;
};

// Puts the walk's waiting listings in place: all are made durable at once,
// then each takes its old one's place in one step, so that a listing is
// always whole, old or new, and finally the folders are made durable at
// once. Right before each rename the file at the listing's name must still
// be the one read (same file, size and time); a listing saved anew
// meanwhile is annotated once more from what was saved, and when it
// changes again during that, it is left as saved, with a warning. A
// listing that had other hard links becomes a file of its own, with a
// warning. One that another program holds open is left as it is, with a
// warning, and its DIR<j>.NEW removed. A failure stops the run and leaves
// the DIR<j>.NEW files not yet renamed behind.
void commitListings(StageContext& context, CountStore& store, ListingWalk& walk);

}  // namespace dtw
