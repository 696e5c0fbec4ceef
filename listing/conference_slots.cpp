#include "listing/conference_slots.h"

#include <string>
#include <vector>

#include "formats/listing_line.h"
#include "listing/listing_annotator.h"
#include "recordfiles/confer_cfg_io.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

// An excluded slot is not read in a run; a dry run reads it to say which
// listings the exclusion leaves alone, and what fails there is not the
// run's to stop for.
void recordExcludedSlot(HostFiles& files, RunRecorder& recorder, const std::string& name, int k) {
  ConferenceSlot slot{};
  if (!peekConferenceSlot(files, name, k, slot)) return;
  if (slotPath(slot, 0).empty()) return;
  recorder.slotMet(k, true);
  for (int j = 1; j <= slotListingCount(slot); ++j) {
    if (slotPath(slot, j).empty()) continue;
    recorder.listingMet(k, j, listingName(slotPath(slot, j), j), ListingOutcome::Excluded);
  }
}

// The slots CONFER.CFG could not be opened for, as the walk meets them.
// A missing file is said at once; the first other reason is said once, at
// the walk's end, when it is known whether any slot was read.
struct ConferRefusals {
  bool missingWarned = false;
  HostStatus refused;
  int refusedSlot = 0;
  int refusedSlots = 0;
  bool anyRead = false;
};

// A board without the file has no listings to touch, which the sysop
// setting it up must hear of; any other reason is worth one line too, not
// two hundred.
void noteRefused(Console& console, const std::string& name, int k, const HostStatus& openStatus,
                 ConferRefusals& refusals) {
  if (openStatus.code == dos::kFileNotFound && !refusals.missingWarned) {
    std::string where = openStatus.hostPath.empty() ? name : openStatus.hostPath;
    warn(console, "no " + std::string(kConferFileName) + " in the home directory (" + where +
                      " is not there); no listing is annotated");
    refusals.missingWarned = true;
  }
  if (openStatus.code != dos::kFileNotFound) {
    if (refusals.refusedSlots++ == 0) {
      refusals.refused = openStatus;
      refusals.refusedSlot = k;
    }
  }
}

// Why CONFER.CFG could not be opened, said once for the walk. A home
// directory that is not there was said at the run's start, and the file in
// it cannot be opened for that alone.
void warnRefused(StageContext& context, std::string_view homeDirectory, const std::string& name,
                 const ConferRefusals& refusals) {
  if (refusals.refusedSlots == 0 || refusals.missingWarned) return;
  const HostStatus& refused = refusals.refused;
  if (refused.code == dos::kPathNotFound && !homeDirectory.empty() &&
      !context.files.findDirectory(homeDirectory).ok()) {
    return;
  }
  std::string message = cannotOpenText(name, refused);
  if (!refusals.anyRead) {
    message += "; no listing is annotated";
  } else if (refusals.refusedSlots == 1) {
    message +=
        "; the listings of slot " + std::to_string(refusals.refusedSlot) + " are passed over";
  } else {
    message += "; the listings of " + std::to_string(refusals.refusedSlots) +
               " slots (the first, slot " + std::to_string(refusals.refusedSlot) +
               ") are passed over";
  }
  warn(context.console, message);
}

// The listings of slot k, in use, each annotated unless the slot keeps it.
void annotateSlot(StageContext& context, CountStore& store, int k, const ConferenceSlot& slot,
                  ListingWalk& walk) {
  RunRecorder& recorder = *context.recorder;
  recorder.slotMet(k, false);
  for (int j = 1; j <= slotListingCount(slot); ++j) {
    std::string_view directory = slotPath(slot, j);
    if (directory.empty()) continue;
    if (slotKeepsListing(slot, j)) {
      recorder.listingMet(k, j, listingName(directory, j), ListingOutcome::KeptBySlot);
      continue;
    }
    ListingRecord record =
        recorder.listingMet(k, j, listingName(directory, j), ListingOutcome::NotReached);
    annotateListing(context, store, directory, j, walk, record);
  }
}

}  // namespace

void annotateListings(StageContext& context, CountStore& store, std::string_view homeDirectory,
                      const ExclusionTable& exclusions) {
  endLine(context.console);
  const std::string name = std::string(homeDirectory) + kConferFileName;
  ConferRefusals refusals;
  ConferenceSlot slot{};
  // The listings rewritten are made durable together once the walk is
  // done, not one by one.
  ListingWalk walk;
  for (int k = 1; k <= kSlotCount; ++k) {
    if (exclusions.isExcluded(k)) {
      if (context.recorder->predicts())
        recordExcludedSlot(context.files, *context.recorder, name, k);
      continue;
    }
    HostStatus openStatus;
    SlotRead outcome = readConferenceSlot(context, name, k, slot, openStatus);
    if (outcome == SlotRead::Unopenable) {
      noteRefused(context.console, name, k, openStatus, refusals);
      continue;
    }
    refusals.anyRead = true;
    if (outcome == SlotRead::NotInUse || slotPath(slot, 0).empty()) continue;
    annotateSlot(context, store, k, slot, walk);
  }
  warnRefused(context, homeDirectory, name, refusals);
  commitListings(context, store, walk);
}

}  // namespace dtw
