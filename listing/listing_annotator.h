// Rewrites the file listings of the board so that under every entry whose
// file was downloaded stands a count line " [DL: n]" with the store's count.
#pragma once

#include <string_view>

#include "fileio/stage_context.h"
#include "listing/listing_walk.h"
#include "platform/platform.h"
#include "store/count_store.h"

namespace dtw {

// Annotates listingName(directory, j), telling the context's recorder what
// becomes of it as record, the listing the walk met. A listing
// that is not there is passed over; so is one that cannot be opened, with
// a warning once per cause that tells the sysop what is wrong: a drive with
// no mapping, a folder that is not there (or one a slot path without its
// closing backslash misses), a listing the host refuses to open, a symbolic
// link that cannot be followed, a folder that holds two spellings of the
// listing's name. The text before the first Ctrl-Z is annotated; the bytes
// from that Ctrl-Z to the end are carried over after it as they stand, and
// when they hold more than Ctrl-Z padding and a SAUCE record, a warning
// names the Ctrl-Z's offset. A listing that would come out byte for byte
// the same is left untouched, its time included, and nothing is made for
// it; a DIR<j>.NEW an earlier stop left beside it is removed. Otherwise the
// new listing is written whole to DIR<j>.NEW, beside the file read (for a
// symbolic link, beside the file it leads to), and waits in the walk's
// batch for commitListings; when that DIR<j>.NEW is one a listing waiting
// in the batch holds, the batch is put in place first.
void annotateListing(StageContext& context, CountStore& store, std::string_view directory, int j,
                     ListingWalk& walk, ListingRecord record = kNoListingRecord);

}  // namespace dtw
