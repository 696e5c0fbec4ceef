// One annotation of one listing, from its open to its new listing written
// whole and closed.
#pragma once

#include <vector>

#include "fileio/stage_context.h"
#include "listing/listing_batch.h"
#include "platform/platform.h"
#include "store/count_store.h"

namespace dtw {

enum class Annotated { Unopenable, Same, AlreadyPending, Changed, NewFileWaiting };

// One annotation of listing.names.readName into listing.names.newName.
// Changed: the new listing is written whole and closed into
// listing.replacement, and listing.readIdentity is the file read. A listing
// already waiting in the batch (the same file met through another slot)
// comes out as it did there and is not written twice. NewFileWaiting: the
// listing's DIR<j>.NEW is one a listing waiting in the batch was written
// to; nothing was made. A re-annotation of a listing of the batch passes
// no batch. warnedOfTextAfterCtrlZ: the listing files of the walk already
// warned of for text after their first Ctrl-Z.
Annotated annotateOnce(StageContext& context, CountStore& store, PendingListing& listing,
                       ListingBatch* waiting, std::vector<FileIdentity>& warnedOfTextAfterCtrlZ);

}  // namespace dtw
