// The scan of one node's transfer log: the download lines written since the
// node's last counted line are counted into the store, and the node's
// DW-LAST.DAT record moves on to the last of them (its stamp, and where it
// lies in the log). A log that still holds that line where the record says
// is read from right after it; any other (no place recorded, a rotated,
// cut or rewritten log) is searched for the stamp from its start, with a
// warning when a place was recorded.
#pragma once

#include <string_view>

#include "counting/scanned_logs.h"
#include "fileio/stage_context.h"
#include "store/count_store.h"

namespace dtw {

// Counts node n's (0..9) new downloads. The node's counts and its new marker
// reach the disk together, once its log has been read to the end: a run
// stopped before that has counted nothing of the node. A log that is there
// but cannot be opened is passed over with a warning in the host's words.
// Returns whether the node has a log, read or not: false when nothing is
// there.
bool scanNode(StageContext& context, CountStore& store, std::string_view homeDirectory, int node,
              ScannedLogs& scanned);

}  // namespace dtw
