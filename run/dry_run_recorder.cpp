/*
 * Fills a RunReport from the events of a run as they arrive. Opening a log or meeting a slot or
 * listing adds a record, and later events complete it: a log is found by its node, a listing by
 * the number listingMet returned. Events that match no record are dropped without an error.
 */
#include "run/dry_run_recorder.h"

#include <utility>

namespace dtw {

LogReport* DryRunRecorder::logOf(int node) {
  // Only the newest log is looked at, so once node 2's log is opened, a late event for node 1
  // changes nothing.
  if (report_.logs.empty() || report_.logs.back().node != node) return nullptr;
  return &report_.logs.back();
}

ListingReport* DryRunRecorder::listingOf(ListingRecord listing) {
  return listing < report_.listings.size() ? &report_.listings[listing] : nullptr;
}

void DryRunRecorder::logOpened(int node, const std::string& dosName, const HostStatus& opened) {
  report_.logs.push_back(LogReport{node, dosName, opened});
}

void DryRunRecorder::logCounted(int node, LogStart start, std::uint64_t downloadLines) {
  if (LogReport* log = logOf(node)) {
    log->start = start;
    log->downloadLines = downloadLines;
  }
}

void DryRunRecorder::logOfEarlierNode(int node, int earlierNode) {
  if (LogReport* log = logOf(node)) {
    // The line count is left as it was; the report does not print it for a log passed over this
    // way.
    log->start = LogStart::EarlierLog;
    log->earlierNode = earlierNode;
  }
}

void DryRunRecorder::slotMet(int slot, bool excluded) {
  report_.slots.push_back({slot, excluded});
}

ListingRecord DryRunRecorder::listingMet(int slot, int listing, const std::string& dosName,
                                         ListingOutcome outcome) {
  ListingReport entry;
  entry.slot = slot;
  entry.listing = listing;
  entry.dosName = dosName;
  // Stands until listingRead or listingPassedOver gives the name actually read.
  entry.readName = dosName;
  entry.outcome = outcome;
  report_.listings.push_back(std::move(entry));
  // The number is the listing's index, so it stays good only while entries are appended and not
  // removed or reordered.
  return report_.listings.size() - 1;
}

void DryRunRecorder::listingRead(ListingRecord listing, const std::string& readName) {
  if (ListingReport* entry = listingOf(listing)) entry->readName = readName;
}

void DryRunRecorder::listingPassedOver(ListingRecord listing, const std::string& readName,
                                       const HostStatus& status, ListingOutcome why) {
  if (ListingReport* entry = listingOf(listing)) {
    entry->readName = readName;
    entry->status = status;
    entry->outcome = why;
  }
}

void DryRunRecorder::listingOutcome(ListingRecord listing, ListingOutcome outcome,
                                    CountLineChanges countLines) {
  if (ListingReport* entry = listingOf(listing)) {
    entry->outcome = outcome;
    entry->countLines = countLines;
  }
}

void DryRunRecorder::recordShown(std::size_t record, std::size_t records) {
  // The flags only grow, and new ones start false: record 2 of 5 makes five flags and sets the
  // third, while record 5 of 5 is out of range and ignored.
  if (report_.recordsShown.size() < records) report_.recordsShown.resize(records);
  if (record < report_.recordsShown.size()) report_.recordsShown[record] = true;
}

void DryRunRecorder::bulletinTarget(const std::string& target) {
  report_.bulletin = {true, target};
}

}  // namespace dtw
