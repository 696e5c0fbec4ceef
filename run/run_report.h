// What a dry run decided, stage by stage, in plain values: what the dry
// run's recorder (dry_run_recorder.h) makes of the stages' events, and
// what its report (dry_run_report.h) prints at the run's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/run_recorder.h"
#include "platform/platform.h"

namespace dtw {

struct LogReport {
  int node = 0;
  std::string dosName;
  HostStatus opened;  // why it was not read, when it was not
  LogStart start = LogStart::WholeLog;
  std::uint64_t downloadLines = 0;  // new download lines counted
  int earlierNode = -1;             // for EarlierLog: the node whose log it is
};

struct ListingReport {
  int slot = 0;
  int listing = 0;
  std::string dosName;   // as the slot names it
  std::string readName;  // the file read (for a link, the file it leads to)
  ListingOutcome outcome = ListingOutcome::NotReached;
  CountLineChanges countLines;
  HostStatus status;  // for a listing passed over: what the host said
};

struct SlotReport {
  int slot = 0;
  bool excluded = false;
};

// The bulletin as the stage wrote it: the file replaced is the one its
// name leads to (for a symbolic link, the link's target).
struct BulletinReport {
  bool reached = false;  // the stage came to write it
  std::string written;   // the name of the file it replaced or made
};

struct RunReport {
  std::vector<LogReport> logs;
  std::vector<SlotReport> slots;  // every slot in use, in order
  std::vector<ListingReport> listings;
  BulletinReport bulletin;
  // The store's records (by record number) that an entry of an annotated
  // listing was looked up as: a record with downloads outside it is shown
  // in no listing.
  std::vector<bool> recordsShown;
  std::vector<std::string> warnings;  // as warned, bytes as they came
  bool stopped = false;               // by a run-time error
  int stopCode = 0;
  std::string stopReport;  // "Runtime error NNN at XXXX:XXXX."
  std::string stopLine;    // what stderr was told, bytes as they came
  bool broken = false;     // ended by a break
};

}  // namespace dtw
