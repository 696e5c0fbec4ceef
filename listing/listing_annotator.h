// Rewrites one file listing of the board so that under every entry whose
// file was downloaded stands a count line " [DL: n]" with the store's count.
#pragma once

#include <string_view>

#include "context/stage_context.h"
#include "store/count_store.h"

namespace dtw {

// Annotates directory + "DIR<j>.txt" (directory ends in a backslash). A
// listing that cannot be opened is passed over silently. The new listing is
// written as DIR<j>.NEW and put in the old one's place in one step, so that
// the listing is always whole, old or new; a failure stops the run and
// leaves DIR<j>.NEW behind. A listing that would come out byte for byte the
// same is left untouched, its time included.
void annotateListing(StageContext& context, CountStore& store, std::string_view directory, int j);

}  // namespace dtw
