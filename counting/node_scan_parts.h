// The steps of one node's scan (node_scan.h), for the scan whose log is
// read by a worker of its own (log_workers.h): the node's turn on the run's
// thread keeps the screen, the marker, the store and the commit, and the
// worker reads the log the same way the scan itself does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "counting/download_line.h"
#include "counting/scanned_logs.h"
#include "fileio/buffers.h"
#include "fileio/run_recorder.h"
#include "fileio/stage_context.h"
#include "formats/line_extent.h"
#include "formats/marker_file.h"
#include "sharedtext/shared_text_file.h"
#include "store/count_store.h"

namespace dtw {

// What one node's scan counted. The downloads themselves wait in the
// store (countDownloads) until the node's commit.
struct NodeTally {
  bool counted = false;             // at least one download line
  std::string pendingMarker;        // the stamp of the last line counted
  std::optional<LineExtent> point;  // where that line lies in the log
  std::uint64_t lines = 0;          // download lines counted
  LogStart start = LogStart::WholeLog;
};

// Where the download lines of a log go as it is read: one step per line
// taken (at least one per log), one count per download line.
class LineTally {
 public:
  virtual ~LineTally() = default;
  virtual void step() = 0;
  virtual void count(const DownloadLine& line) = 0;
};

std::string nodeLogName(std::string_view homeDirectory, int node);

// "Checking Node: n" and the node's stored record (a missing marker file
// made with every marker empty).
MarkerRecord beginNodeScan(StageContext& context, int node);

// The rest of the scan, from the open of the log on, as scanNode makes it.
bool scanNodeLog(StageContext& context, CountStore& store, std::string_view homeDirectory, int node,
                 const MarkerRecord& record, ScannedLogs& scanned);

// Reads the open log to its end (and closes it) through the context's files
// and console, its line buffer, handing its lines not yet counted to
// `lines`; `tally` says what was counted and how the log was read.
// logSize: the log's size when it was opened.
void countLogInto(StageContext& context, SharedTextFile& log, const MarkerRecord& record,
                  std::uint64_t logSize, NodeTally& tally, LineTally& lines);

// The earlier node whose log this one's is (warned of, and passed over), or
// -1, with the log noted in `scanned` as this node's.
int earlierLogNode(StageContext& context, const IdentityResult& identity, const SharedTextFile& log,
                   std::string_view homeDirectory, int node, ScannedLogs& scanned);

// The warning of a log that is there but cannot be opened.
void warnLogNotOpened(Console& console, const SharedTextFile& log, const HostStatus& opened);

// The node's counts (waiting in the store) and its marker committed
// together, a break held until both are on the disk; then the break check.
void commitNodeCounts(StageContext& context, CountStore& store, int node, const NodeTally& tally);

}  // namespace dtw
