/*
 * Makes the bytes of a test board's files and decodes the record files again. A record file is a
 * plain run of fixed-size records with no header, so a conference slot or a node is identified
 * only by its position. The readers take whole records and pass over a partial one at the end
 * without complaint.
 */
#include "tests/support/board_files.h"

#include <cstdio>

#include "formats/confer_cfg.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"

namespace dtw::testing {

std::string conferenceSlotBytes(const TestSlot& slot) {
  ConferenceSlot record;
  // The filler must come first: the setters below overwrite only their own fields, and a later
  // fill would wipe them out.
  record.fill(0xA5);
  setSlotPath(record, 0, slot.path0);
  for (int j = 1; j <= kMaxListings; ++j) {
    auto listing = static_cast<std::size_t>(j);
    // Listings beyond those given get an empty path, since the filler would otherwise stand there
    // as one. With two listings, j = 2 takes listings[1] and j = 3 takes "".
    setSlotPath(record, j, listing <= slot.listings.size() ? slot.listings[listing - 1] : "");
    setSlotKeepsListing(record, j, false);
  }
  // A count of 0 or more is written even when it disagrees with the listings, so a test can make a
  // slot that claims five and names two.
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

std::string storeFile(const Records& counts) {
  std::string file;
  for (const StoreRecord& made : counts) {
    // The count is narrowed to 16 signed bits: 40000 would be stored as -25536.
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
        {std::string(recordName(record)), recordDownloads(record), record[kRecordConference]});
  }
  return records;
}

std::string markerFile(const std::map<int, std::string>& byNode) {
  std::string bytes;
  // Walks the nodes, not the map, so each node gets its record at its own offset; a key outside 0
  // to kNodeCount - 1 is ignored.
  for (int node = 0; node < kNodeCount; ++node) {
    auto found = byNode.find(node);
    MarkerRecord record = makeMarkerRecord(found == byNode.end() ? "" : found->second);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return bytes;
}

std::string markerOf(std::string_view markers, int node) {
  std::size_t at = static_cast<std::size_t>(node) * kMarkerRecordSize;
  // The sign test is needed: for node -1 the unsigned offset plus one record wraps to 0, which
  // would pass the size test.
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
  // 3725 gives 01:02:05. Hours wrap within the same date, so 86400 gives 00:00:00 again.
  std::snprintf(text, sizeof text, "2024-03-01 %02d:%02d:%02d", second / 3600 % 24,
                second / 60 % 60, second % 60);
  return text;
}

std::string downloadLine(const std::string& stamp, const std::string& file, int conference) {
  return stamp + " down " + file + " 20480 bytes conf:" + std::to_string(conference) +
         " cps:1600 Ann Lee";
}

}  // namespace dtw::testing
