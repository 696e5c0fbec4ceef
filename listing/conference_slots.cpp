#include "listing/conference_slots.h"

#include <string>

#include "listing/listing_annotator.h"
#include "recordfiles/confer_cfg_io.h"

namespace dtw {

void annotateListings(StageContext& context, CountStore& store, std::string_view homeDirectory,
                      const ExclusionTable& exclusions) {
  Console& console = context.console;
  endLine(console);
  const std::string name = std::string(homeDirectory) + kConferFileName;
  bool warned = false;
  ConferenceSlot slot{};
  // The listings rewritten are made durable together once the walk is
  // done, not one by one.
  ListingBatch batch;
  for (int k = 1; k <= kSlotCount; ++k) {
    if (exclusions.isExcluded(k)) continue;
    HostStatus openStatus;
    SlotRead outcome = readConferenceSlot(console, name, k, slot, openStatus);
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
    for (int j = 1; j <= slotListingCount(slot); ++j) {
      std::string_view directory = slotPath(slot, j);
      if (slotKeepsListing(slot, j) || directory.empty()) continue;
      annotateListing(context, store, directory, j, batch);
    }
  }
  commitListings(context, store, batch);
}

}  // namespace dtw
