// What the stages tell of what they did, and to which file, as they do it:
// the record a dry run's report is made from. Each stage calls its event
// where it decides (a log's start, a listing's outcome, the bulletin's
// target); a run keeps none of it, so the recorder it is given does
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/platform.h"

namespace dtw {

// Where the counting of a log began.
enum class LogStart {
  WholeLog,       // no line of it was counted before: read from its start
  ResumePoint,    // right after the last line counted, where the record said
  StampFound,     // the record's place did not hold; its stamp was searched for and found
  StampRead,      // a record with no place (an older program's): its stamp was found
  StampNotFound,  // nor was the stamp there: the log was counted whole
  EarlierLog,     // the same file as an earlier node's log: passed over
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

// A listing the walk met, as the recorder numbers it: the later events of
// that listing name it by this. A recorder that keeps nothing gives
// kNoListingRecord, which every event takes and drops.
using ListingRecord = std::size_t;
inline constexpr ListingRecord kNoListingRecord = std::numeric_limits<std::size_t>::max();

class RunRecorder {
 public:
  virtual ~RunRecorder() = default;

  // A dry run's recorder: what the stages say they did is what the run
  // would do, and their words say so.
  virtual bool predicts() const { return false; }

  // Node node's log, as the counting opened it (opened says why it was
  // not); then how its counting started and the download lines it counted,
  // or the earlier node whose host file it is, passed over.
  virtual void logOpened(int /*node*/, const std::string& /*dosName*/,
                         const HostStatus& /*opened*/) {}
  virtual void logCounted(int /*node*/, LogStart /*start*/, std::uint64_t /*downloadLines*/) {}
  virtual void logOfEarlierNode(int /*node*/, int /*earlierNode*/) {}

  // A slot in use that the walk met, excluded or not.
  virtual void slotMet(int /*slot*/, bool /*excluded*/) {}
  // A listing of slot slot as the walk meets it (its name as the slot
  // names it, the file read until listingRead says otherwise), with the
  // outcome it has until the annotation gives it another.
  virtual ListingRecord listingMet(int /*slot*/, int /*listing*/, const std::string& /*dosName*/,
                                   ListingOutcome /*outcome*/) {
    return kNoListingRecord;
  }
  // The file the listing's name led to (for a link, its target).
  virtual void listingRead(ListingRecord /*listing*/, const std::string& /*readName*/) {}
  // The listing passed over: the file that was to be read, what the host
  // said of it, and why it was passed over.
  virtual void listingPassedOver(ListingRecord /*listing*/, const std::string& /*readName*/,
                                 const HostStatus& /*status*/, ListingOutcome /*why*/) {}
  virtual void listingOutcome(ListingRecord /*listing*/, ListingOutcome /*outcome*/,
                              CountLineChanges /*countLines*/ = {}) {}

  // Record number record of a store of records records was looked up for
  // an entry of a listing: its downloads are shown there.
  virtual void recordShown(std::size_t /*record*/, std::size_t /*records*/) {}

  // The bulletin stage came to write: target is the file it replaces or
  // makes, the bulletin's name until a symbolic link there is followed,
  // then the link's target.
  virtual void bulletinTarget(const std::string& /*target*/) {}
};

// The recorder of a run that keeps no record: every event does nothing.
RunRecorder& noRecord();

}  // namespace dtw
