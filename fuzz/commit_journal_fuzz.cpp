// A DW-FILE.JNL of any bytes. It is a journal exactly when its bytes are
// one: the node (below 10), its marker record, records in ascending order
// of number, and a trailer with the length of all that and its CRC-32; what
// decodes encodes to the same bytes. Recovering applies a journal's images
// to the store and the node's marker and removes it, and drops anything
// else, leaving both files as they were. Images that would stand beyond
// the store's end with a gap before them belong to a store that has been
// cut or replaced since: the run stops with code 100 before anything is
// written, and the journal is kept for the sysop.
//
// Input: byte 0 odd: the rest is a journal's body, and its trailer (length
// and CRC-32) is appended here, so that mutations reach what lies behind
// the checksum; even: the rest is the journal as it is.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "counting/commit_journal.h"
#include "formats/crc32.h"
#include "formats/journal_file.h"
#include "formats/store_file.h"
#include "fuzz/fuzz_targets.h"
#include "tests/support/board_files.h"

namespace dtw::fuzzing {
namespace {

constexpr std::size_t kBody = 1 + kMarkerRecordSize;  // the node and its marker
constexpr std::size_t kEntry = 4 + kDownloadRecordSize;
constexpr std::size_t kStoreRecords = 3;

std::uint32_t u32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

void putU32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool isJournal(const Bytes& bytes) {
  if (bytes.size() < kBody + 8) return false;
  std::size_t length = bytes.size() - 8;
  if (u32(bytes, length) != length || (length - kBody) % kEntry != 0) return false;
  if (u32(bytes, length + 4) != crc32(std::span(bytes).first(length))) return false;
  if (bytes[0] >= kNodeCount) return false;
  for (std::size_t at = kBody + kEntry; at < length; at += kEntry) {
    if (u32(bytes, at) <= u32(bytes, at - kEntry)) return false;
  }
  return true;
}

std::string_view view(const Bytes* file) {
  return file ? std::string_view(reinterpret_cast<const char*>(file->data()), file->size())
              : std::string_view("(none)");
}

void checkRecovery(const Bytes& journal, bool whole) {
  MemoryPlatform host;
  dtw::testing::Records old;
  for (std::size_t i = 0; i < kStoreRecords; ++i)
    old.push_back({"OLD" + std::to_string(i) + ".ZIP", 4});
  const std::string storeText = dtw::testing::storeFile(old);
  const Bytes store(storeText.begin(), storeText.end());
  std::map<int, std::string> byNode;
  for (int node = 0; node < kNodeCount; ++node) byNode[node] = "2024-03-01 09:00:00";
  const std::string markerText = dtw::testing::markerFile(byNode);
  const Bytes markers(markerText.begin(), markerText.end());
  host.put("DW-FILE.DAT", store);
  host.put(kMarkerFileName, markers);
  host.put(kJournalFileName, journal);
  auto context = std::make_unique<StageContext>(host);
  CountStore countStore;
  countStore.bind(*context, "DW-FILE.DAT");

  Bytes wantStore = store;
  Bytes wantMarkers = markers;
  bool gap = false;
  if (whole) {
    std::size_t records = kStoreRecords;
    std::size_t length = journal.size() - 8;
    for (std::size_t at = kBody; at < length; at += kEntry) {
      std::size_t number = u32(journal, at);
      if (number > records) gap = true;
      if (number == records) ++records;
      if (gap) continue;
      std::size_t offset = number * kDownloadRecordSize;
      if (wantStore.size() < offset + kDownloadRecordSize) wantStore.resize(offset + 16);
      std::copy_n(journal.begin() + static_cast<std::ptrdiff_t>(at + 4), kDownloadRecordSize,
                  wantStore.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    std::copy_n(journal.begin() + 1, kMarkerRecordSize,
                wantMarkers.begin() + static_cast<std::ptrdiff_t>(journal[0] * kMarkerRecordSize));
  }
  int exitCode = exitCodeOf([&] { recoverJournal(*context, countStore); });
  if (gap) {
    expect(exitCode == dos::kReadPastEnd, "images beyond a gap after the store's end stop the run");
    expect(view(host.find("DW-FILE.DAT")) == view(&store), "a stopped recovery writes no record");
    expect(view(host.find(kMarkerFileName)) == view(&markers), "nor any marker");
    expect(host.find(kJournalFileName) != nullptr, "and keeps the journal");
    return;
  }
  expect(exitCode == -1, "a journal is completed or dropped, never a stop");
  expect(host.find(kJournalFileName) == nullptr, "the journal is gone");
  expect(view(host.find("DW-FILE.DAT")) == view(whole ? &wantStore : &store),
         "a whole journal's images are in the store, a broken one's are not");
  expect(view(host.find(kMarkerFileName)) == view(whole ? &wantMarkers : &markers),
         "a whole journal's marker is the node's, a broken one's is not");
  expect(host.err.find(whole ? "completed" : "dropped") != std::string::npos,
         "the recovery says what it did");
}

}  // namespace

int fuzzCommitJournal(const std::uint8_t* data, std::size_t size) {
  Bytes journal(data + (size > 0), data + size);
  if (size > 0 && (data[0] & 1) != 0) {
    auto length = static_cast<std::uint32_t>(journal.size());
    std::uint32_t sum = crc32(journal);
    putU32(journal, length);
    putU32(journal, sum);
  }
  bool whole = isJournal(journal);
  std::optional<CommitJournal> decoded = decodeJournal(journal);
  expect(decoded.has_value() == whole, "the bytes decode exactly when they are a journal");
  if (decoded) expect(encodeJournal(*decoded) == journal, "a journal encodes to its own bytes");
  checkRecovery(journal, whole);
  return 0;
}

}  // namespace dtw::fuzzing
