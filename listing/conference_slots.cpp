#include "listing/conference_slots.h"

#include <string>

#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "formats/confer_cfg.h"
#include "listing/listing_annotator.h"

namespace dtw {
namespace {

enum class SlotRead { Read, NotInUse, Unopenable };

// Reads slot k's record. A record that lies beyond the end of the file, or
// is cut short by it, belongs to a conference the board never configured.
SlotRead readSlot(Platform& host, Console& console, const std::string& name, int k,
                  ConferenceSlot& slot, HostStatus& openStatus) {
  // Read access whatever the record files' mode says: the file is the
  // board's, and a read-only one must still be walked.
  OpenResult opened = host.openFile(name, readAccessOf(kRecordFileMode));
  if (!opened.status.ok()) {
    openStatus = opened.status;
    return SlotRead::Unopenable;
  }
  check(console, site::kSlotSeek, name,
        host.seekFile(opened.handle, static_cast<std::uint64_t>(k - 1) * kConferenceSlotSize));
  ReadResult read = host.readFile(opened.handle, slot);
  check(console, site::kSlotRead, name, read.status);
  check(console, site::kSlotClose, name, host.closeFile(opened.handle));
  return read.count == kConferenceSlotSize ? SlotRead::Read : SlotRead::NotInUse;
}

// A dry run's record of a slot's listings as the walk meets them.
void reportListing(Console& console, int k, int j, std::string_view directory,
                   ListingOutcome outcome) {
  ListingReport entry;
  entry.slot = k;
  entry.listing = j;
  entry.dosName = listingName(directory, j);
  entry.readName = entry.dosName;
  entry.outcome = outcome;
  console.report->listings.push_back(std::move(entry));
}

// An excluded slot is not read in a run; a dry run reads it to say which
// listings the exclusion leaves alone.
void reportExcludedSlot(Platform& host, Console& console, const std::string& name, int k) {
  ConferenceSlot slot{};
  HostStatus openStatus;
  if (readSlot(host, console, name, k, slot, openStatus) != SlotRead::Read) return;
  if (slotPath(slot, 0).empty()) return;
  console.report->slots.push_back({k, true});
  for (int j = 1; j <= slotListingCount(slot); ++j) {
    if (slotPath(slot, j).empty()) continue;
    reportListing(console, k, j, slotPath(slot, j), ListingOutcome::Excluded);
  }
}

}  // namespace

void annotateListings(Platform& host, StageContext& context, CountStore& store,
                      std::string_view homeDirectory, const ExclusionTable& exclusions) {
  Console& console = context.console;
  endLine(console);
  const std::string name = std::string(homeDirectory) + kConferFileName;
  bool warned = false;
  ConferenceSlot slot{};
  // The listings rewritten are made durable together once the walk is
  // done, not one by one.
  ListingBatch batch;
  for (int k = 1; k <= kSlotCount; ++k) {
    if (exclusions.isExcluded(k)) {
      if (console.report != nullptr) reportExcludedSlot(host, console, name, k);
      continue;
    }
    HostStatus openStatus;
    SlotRead outcome = readSlot(host, console, name, k, slot, openStatus);
    if (outcome == SlotRead::Unopenable) {
      // A board without the file has no listings to touch; any other reason
      // is worth one line to the sysop, not two hundred.
      if (openStatus.code != dos::kFileNotFound && !warned) {
        std::string why = "DOS code " + std::to_string(openStatus.code);
        if (!openStatus.hostText.empty()) why += ", " + openStatus.hostText;
        warn(console, "cannot open " + name + " (" + why +
                          "); the slots it cannot be opened for are passed over");
        warned = true;
      }
      continue;
    }
    if (outcome == SlotRead::NotInUse || slotPath(slot, 0).empty()) continue;
    if (console.report != nullptr) console.report->slots.push_back({k, false});
    for (int j = 1; j <= slotListingCount(slot); ++j) {
      std::string_view directory = slotPath(slot, j);
      if (directory.empty()) continue;
      if (slotKeepsListing(slot, j)) {
        if (console.report != nullptr) {
          reportListing(console, k, j, directory, ListingOutcome::KeptBySlot);
        }
        continue;
      }
      if (console.report != nullptr) {
        reportListing(console, k, j, directory, ListingOutcome::Missing);
      }
      annotateListing(host, context, store, directory, j, batch);
    }
  }
  commitListings(host, context, store, batch);
}

}  // namespace dtw
