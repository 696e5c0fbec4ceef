#include "tests/support/board_files.h"

#include <cstdio>

#include "counting/download_record.h"
#include "counting/resume_marker.h"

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

std::string storeFile(const Records& counts) {
  std::string file;
  for (const StoreRecord& made : counts) {
    DownloadRecord record = makeDownloadRecord(made.name, static_cast<std::int16_t>(made.downloads),
                                               static_cast<std::uint8_t>(made.conference));
    file.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return file;
}

void PrintTo(const StoreRecord& record, std::ostream* out) {
  *out << "{" << record.name << ", " << record.downloads << ", " << record.conference << "}";
}

Records recordsOf(std::string_view store) {
  Records records;
  for (std::size_t at = 0; at + kDownloadRecordSize <= store.size(); at += kDownloadRecordSize) {
    DownloadRecord record{};
    for (std::size_t i = 0; i < kDownloadRecordSize; ++i) {
      record[i] = static_cast<std::uint8_t>(store[at + i]);
    }
    records.push_back(
        {std::string(recordName(record)), recordDownloads(record), recordConference(record)});
  }
  return records;
}

std::string markerFile(const std::map<int, std::string>& byNode) {
  std::string bytes;
  for (int node = 0; node < kNodeCount; ++node) {
    auto found = byNode.find(node);
    MarkerRecord record = makeMarkerRecord(found == byNode.end() ? "" : found->second);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return bytes;
}

std::string markerOf(std::string_view markers, int node) {
  std::size_t at = static_cast<std::size_t>(node) * kMarkerRecordSize;
  if (node < 0 || at + kMarkerRecordSize > markers.size()) return {};
  MarkerRecord record{};
  for (std::size_t i = 0; i < kMarkerRecordSize; ++i) {
    record[i] = static_cast<std::uint8_t>(markers[at + i]);
  }
  return std::string(markerText(record));
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return text;
}

std::string stamp(int second) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-03-01 %02d:%02d:%02d", second / 3600 % 24,
                second / 60 % 60, second % 60);
  return text;
}

std::string downloadLine(const std::string& stamp, const std::string& file, int conference) {
  return stamp + " down " + file + " 20480 bytes conf:" + std::to_string(conference) +
         " cps:1600 Ann Lee";
}

}  // namespace dtw::testing
