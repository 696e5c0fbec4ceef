#include "tests/support/board_files.h"

#include "counting/download_record.h"

namespace dtw::testing {
namespace {

constexpr std::size_t kSize = 718;
constexpr std::size_t kPaths = 17;
constexpr std::size_t kPathSize = 67;
constexpr std::size_t kCount = 687;
constexpr std::size_t kKeep = 692;
constexpr char kFiller = '\xA5';

void putShortString(std::string& record, std::size_t at, const std::string& text) {
  record[at] = static_cast<char>(static_cast<std::uint8_t>(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i) record[at + 1 + i] = text[i];
}

}  // namespace

std::string conferenceSlotBytes(const TestSlot& slot) {
  std::string record(kSize, kFiller);
  putShortString(record, kPaths, slot.path0);
  for (std::size_t j = 1; j <= 9; ++j) {
    putShortString(record, kPaths + kPathSize * j,
                   j <= slot.listings.size() ? slot.listings[j - 1] : "");
  }
  int count = slot.listingCount >= 0 ? slot.listingCount : static_cast<int>(slot.listings.size());
  record[kCount] = static_cast<char>(static_cast<std::uint8_t>(count));
  for (std::size_t j = 1; j <= 9; ++j) record[kKeep + j] = '\0';
  for (int j : slot.keep) record[kKeep + static_cast<std::size_t>(j)] = '\x01';
  return record;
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
