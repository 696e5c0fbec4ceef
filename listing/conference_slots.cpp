#include "listing/conference_slots.h"

#include <string>

#include "formats/confer_cfg.h"
#include "listing/listing_annotator.h"
#include "sharedtext/share_mode.h"

namespace dtw {
namespace {

constexpr std::uint32_t kSiteSeek = 0x0031'0001;
constexpr std::uint32_t kSiteRead = 0x0031'0002;
constexpr std::uint32_t kSiteClose = 0x0031'0003;

enum class SlotRead { Read, NotInUse, Unopenable };

// Reads slot k's record. A record that lies beyond the end of the file, or
// is cut short by it, belongs to a conference the board never configured.
SlotRead readSlot(Run& run, const std::string& name, int k, ConferenceSlot& slot,
                  HostStatus& openStatus) {
  Platform& host = *run.console.host;
  // Read access whatever ShareMode's access bits say: the file is the
  // board's, and a read-only one must still be walked.
  OpenResult opened = host.openFile(name, static_cast<std::uint8_t>(ShareMode & ~7u));
  if (!opened.status.ok()) {
    openStatus = opened.status;
    return SlotRead::Unopenable;
  }
  HostStatus sought =
      host.seekFile(opened.handle, static_cast<std::uint64_t>(k - 1) * kConferenceSlotSize);
  if (!sought.ok()) stopWithError(run.console, kSiteSeek, "seek in", name, sought);
  ReadResult read = host.readFile(opened.handle, slot);
  if (!read.status.ok()) stopWithError(run.console, kSiteRead, "read", name, read.status);
  HostStatus closed = host.closeFile(opened.handle);
  if (!closed.ok()) stopWithError(run.console, kSiteClose, "close", name, closed);
  return read.count == kConferenceSlotSize ? SlotRead::Read : SlotRead::NotInUse;
}

}  // namespace

void annotateListings(Run& run) {
  endLine(run.console);
  const std::string name = run.homeDirectory + kConferFileName;
  bool warned = false;
  ConferenceSlot slot{};
  for (int k = 1; k <= kSlotCount; ++k) {
    if (run.exclusions.isExcluded(k)) continue;
    HostStatus openStatus;
    SlotRead outcome = readSlot(run, name, k, slot, openStatus);
    if (outcome == SlotRead::Unopenable) {
      // A board without the file has no listings to touch; any other reason
      // is worth one line to the sysop, not two hundred.
      if (openStatus.code != dos::kFileNotFound && !warned) {
        std::string why = "DOS code " + std::to_string(openStatus.code);
        if (!openStatus.hostText.empty()) why += ", " + openStatus.hostText;
        warn(run.console, "cannot open " + name + " (" + why +
                              "); the slots it cannot be opened for are passed over");
        warned = true;
      }
      continue;
    }
    if (outcome == SlotRead::NotInUse || slotPath(slot, 0).empty()) continue;
    for (int j = 1; j <= slotListingCount(slot); ++j) {
      std::string_view directory = slotPath(slot, j);
      if (slotKeepsListing(slot, j) || directory.empty()) continue;
      annotateListing(run, directory, j);
    }
  }
}

}  // namespace dtw
