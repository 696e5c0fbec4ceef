// The nodes' logs read by workers of their own while the run's thread
// takes the nodes in turn. Each worker reads one node's log from where the
// node's scan would start (its resume point, or the stamp search) and keeps
// what it counts in download tables (download_table.h) of fixed room; a
// worker whose tables are all waiting for its node's turn waits, so that
// the memory the workers hold is bounded, whatever the logs' size. At each
// node's turn the run's thread does everything the node's scan does but
// the reading: the screen, the marker, the warnings as the worker met
// them, the counts into the store in the order read, a stop where the
// worker's reading stopped, and the commit. Everything the run leaves is
// what one node after the other leaves.
#pragma once

#include <string_view>

#include "fileio/stage_context.h"
#include "platform/platform.h"
#include "store/count_store.h"

namespace dtw {

struct LogWorkerSetting {
  enum class Mode {
    Off,       // each node scanned in turn, its log read at its turn
    InTurn,    // the workers' way, each log read at its node's turn on the
               // run's thread: one order of operations, for the tests
    Parallel,  // `workers` threads
  };
  Mode mode = Mode::Off;
  int workers = 0;
};

inline constexpr int kMostLogWorkers = 10;

// The setting from DTW_LOG_WORKERS: "0" for none, "turn" for InTurn, 1 to
// 10 for that many workers; unset (or anything else), as many workers as
// the host has cores, at most ten. One core: none.
LogWorkerSetting logWorkerSetting(HostProcess& host);

// Scans nodes 0 to 9 (scanNode) as the setting says: with workers, the
// context's files must be safe to use from several threads
// (platform/serialized_files.h). The workers' consoles read the break from
// `process`. Returns whether any node has a log.
bool scanNodes(StageContext& context, CountStore& store, std::string_view homeDirectory,
               const LogWorkerSetting& setting, const HostProcess& process);

}  // namespace dtw
