#include "listing/conference_slots.h"

#include <string>

#include "formats/listing_line.h"
#include "listing/listing_annotator.h"
#include "recordfiles/confer_cfg_io.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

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
// listings the exclusion leaves alone, and what fails there is not the
// run's to stop for.
void reportExcludedSlot(Platform& host, Console& console, const std::string& name, int k) {
  ConferenceSlot slot{};
  if (!peekConferenceSlot(host, name, k, slot)) return;
  if (slotPath(slot, 0).empty()) return;
  console.report->slots.push_back({k, true});
  for (int j = 1; j <= slotListingCount(slot); ++j) {
    if (slotPath(slot, j).empty()) continue;
    reportListing(console, k, j, slotPath(slot, j), ListingOutcome::Excluded);
  }
}

// Why CONFER.CFG could not be opened, said once for the walk. A home
// directory that is not there was said at the run's start, and the file in
// it cannot be opened for that alone.
void warnRefused(Platform& host, Console& console, std::string_view homeDirectory,
                 const std::string& name, const HostStatus& refused, int firstSlot,
                 int slotsRefused, bool anyRead) {
  if (refused.code == dos::kPathNotFound && !homeDirectory.empty() &&
      !host.findDirectory(homeDirectory).ok()) {
    return;
  }
  std::string message = cannotOpenText(name, refused);
  if (!anyRead) {
    message += "; no listing is annotated";
  } else if (slotsRefused == 1) {
    message += "; the listings of slot " + std::to_string(firstSlot) + " are passed over";
  } else {
    message += "; the listings of " + std::to_string(slotsRefused) + " slots (the first, slot " +
               std::to_string(firstSlot) + ") are passed over";
  }
  warn(console, message);
}

}  // namespace

void annotateListings(Platform& host, StageContext& context, CountStore& store,
                      std::string_view homeDirectory, const ExclusionTable& exclusions) {
  Console& console = context.console;
  endLine(console);
  const std::string name = std::string(homeDirectory) + kConferFileName;
  bool warned = false;
  // The slots the file could not be opened for, other than as missing: the
  // first one's reason is said once, at the walk's end, when it is known
  // whether any slot was read.
  HostStatus refused;
  int refusedSlot = 0;
  int refusedSlots = 0;
  bool anyRead = false;
  ConferenceSlot slot{};
  // The listings rewritten are made durable together once the walk is
  // done, not one by one.
  ListingWalk walk;
  for (int k = 1; k <= kSlotCount; ++k) {
    if (exclusions.isExcluded(k)) {
      if (console.report != nullptr) reportExcludedSlot(host, console, name, k);
      continue;
    }
    HostStatus openStatus;
    SlotRead outcome = readConferenceSlot(host, console, name, k, slot, openStatus);
    if (outcome == SlotRead::Unopenable) {
      // A board without the file has no listings to touch, which the sysop
      // setting it up must hear of; any other reason is worth one line too,
      // not two hundred.
      if (openStatus.code == dos::kFileNotFound && !warned) {
        std::string where = openStatus.hostPath.empty() ? name : openStatus.hostPath;
        warn(console, "no " + std::string(kConferFileName) + " in the home directory (" + where +
                          " is not there); no listing is annotated");
        warned = true;
      }
      if (openStatus.code != dos::kFileNotFound) {
        if (refusedSlots++ == 0) {
          refused = openStatus;
          refusedSlot = k;
        }
      }
      continue;
    }
    anyRead = true;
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
        reportListing(console, k, j, directory, ListingOutcome::NotReached);
      }
      annotateListing(host, context, store, directory, j, walk);
    }
  }
  if (refusedSlots > 0 && !warned) {
    warnRefused(host, console, homeDirectory, name, refused, refusedSlot, refusedSlots, anyRead);
  }
  commitListings(host, context, store, walk);
}

}  // namespace dtw
