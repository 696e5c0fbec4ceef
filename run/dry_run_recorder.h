// A dry run's recorder: the stages' events made into the RunReport its
// report prints, each in the record of the log, slot or listing it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/run_recorder.h"
#include "run/run_report.h"

namespace dtw {

class DryRunRecorder : public RunRecorder {
 public:
  explicit DryRunRecorder(RunReport& report) : report_(report) {}

  bool predicts() const override { return true; }

  void logOpened(int node, const std::string& dosName, const HostStatus& opened) override;
  void logCounted(int node, LogStart start, std::uint64_t downloadLines) override;
  void logOfEarlierNode(int node, int earlierNode) override;

  void slotMet(int slot, bool excluded) override;
  ListingRecord listingMet(int slot, int listing, const std::string& dosName,
                           ListingOutcome outcome) override;
  void listingRead(ListingRecord listing, const std::string& readName) override;
  void listingPassedOver(ListingRecord listing, const std::string& readName,
                         const HostStatus& status, ListingOutcome why) override;
  void listingOutcome(ListingRecord listing, ListingOutcome outcome,
                      CountLineChanges countLines) override;

  void recordShown(std::size_t record, std::size_t records) override;

  void bulletinTarget(const std::string& target) override;

 private:
  // The record of node's log: the last one opened, which its later events
  // follow; null for a node whose log was not opened last.
  LogReport* logOf(int node);
  // The record of a listing the walk met; null for one the recorder never
  // numbered.
  ListingReport* listingOf(ListingRecord listing);

  RunReport& report_;
};

}  // namespace dtw
