// The scan of one node's transfer log: the download lines written since the
// node's marker are counted into the store, and the marker moves on to the
// last of them.
#pragma once

#include <string_view>

#include "context/stage_context.h"
#include "store/count_store.h"

namespace dtw {

// Counts node n's (0..9) new downloads. The node's counts and its new marker
// reach the disk together, once its log has been read to the end: a run
// stopped before that has counted nothing of the node.
void scanNode(StageContext& context, CountStore& store, std::string_view homeDirectory, int node);

}  // namespace dtw
