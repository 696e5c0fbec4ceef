// What a run decided, stage by stage, for the report of a dry run: each
// stage records here where it decides (a log's resume point, a listing
// passed over and why, a listing's count lines), in plain values, and the
// run prints them at its end. A run without a report records nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dtw {

// Where the counting of a log began.
enum class LogStart {
  WholeLog,       // no line of it was counted before: read from its start
  ResumePoint,    // right after the last line counted, where the record said
  StampFound,     // the record's place did not hold; its stamp was searched for and found
  StampRead,      // a record with no place (an older program's): its stamp was found
  StampNotFound,  // nor was the stamp there: the log was counted whole
  EarlierLog,     // the same file as an earlier node's log (earlierNode): passed over
};

struct LogReport {
  int node = 0;
  std::string dosName;
  HostStatus opened;  // why it was not read, when it was not
  LogStart start = LogStart::WholeLog;
  std::uint64_t downloadLines = 0;  // new download lines counted
  int earlierNode = -1;             // for EarlierLog: the node whose log it is
};

enum class ListingOutcome {
  NotReached,   // the run stopped before it was done
  WouldChange,  // rewritten, waiting to be put in place when the run stopped
  Changed,
  Unchanged,
  SameFileAsEarlier,  // met before through another slot or listing
  LeftAsSaved,        // saved anew while it was annotated
  Missing,
  FolderMissing,
  DriveNotMapped,
  NotRegularFile,
  NotOpened,  // there, but could not be opened (status says why)
  KeptBySlot,
  Excluded,
};

// What a rewrite does to the count lines: entries newly given one, count
// lines whose count moves, " [DL: 0]" lines taken out.
struct CountLineChanges {
  int added = 0;
  int changed = 0;
  int removed = 0;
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
