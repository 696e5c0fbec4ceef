#include "tests/support/board_files.h"

#include "formats/confer_cfg.h"
#include "formats/store_file.h"

namespace dtw::testing {

std::string conferenceSlotBytes(const TestSlot& slot) {
  ConferenceSlot record;
  record.fill(0xA5);
  setSlotPath(record, 0, slot.path0);
  for (int j = 1; j <= kMaxListings; ++j) {
    auto listing = static_cast<std::size_t>(j);
    setSlotPath(record, j, listing <= slot.listings.size() ? slot.listings[listing - 1] : "");
    setSlotKeepsListing(record, j, false);
  }
  int count = slot.listingCount >= 0 ? slot.listingCount : static_cast<int>(slot.listings.size());
  setSlotListingCount(record, static_cast<std::uint8_t>(count));
  for (int j : slot.keep) setSlotKeepsListing(record, j, true);
  return {reinterpret_cast<const char*>(record.data()), record.size()};
}

std::string conferenceFile(const std::vector<TestSlot>& slots) {
  std::string file;
  for (const TestSlot& slot : slots) file += conferenceSlotBytes(slot);
  return file;
}

std::string storeFile(const std::vector<std::pair<std::string, std::int16_t>>& counts) {
  std::string file;
  for (const auto& [name, downloads] : counts) {
    DownloadRecord record = makeDownloadRecord(name, downloads, 1);
    file.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return file;
}

}  // namespace dtw::testing
