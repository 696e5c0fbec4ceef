// A DW-FILE.DAT of any bytes. Its records are its whole 16-byte pieces (a
// trailing partial one is warned about and is not a record); a name's
// downloads are those of its first record, a name of more than 12
// characters is in no record, and a listing entry shows the first record of
// its exact name, else the first equal to it ignoring ASCII case. Counting
// one old name in two spellings and one new name and committing writes the
// new count (saturating at 32767) of the first record equal to each ignoring
// case, appends a name that none equals over any partial record, and leaves
// every other byte as it was.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/ascii_case.h"
#include "fileio/stage_context.h"
#include "formats/store_file.h"
#include "fuzz/fuzz_targets.h"
#include "store/count_store.h"
#include "tests/support/count_store_support.h"

namespace dtw::fuzzing {
namespace {

using dtw::testing::commitCounts;
using dtw::testing::forEachRecord;
using dtw::testing::lookupDownloads;

constexpr std::string_view kStoreName = "DW-FILE.DAT";
constexpr std::string_view kNewName = "NEW.ZIP";
constexpr std::uint8_t kNewConference = 7;

std::string folded(std::string_view name, char (*fold)(char)) {
  std::string text(name);
  for (char& c : text) c = fold(c);
  return text;
}

std::vector<DownloadRecord> recordsOf(std::string_view bytes) {
  std::vector<DownloadRecord> records(bytes.size() / kDownloadRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::size_t b = 0; b < kDownloadRecordSize; ++b) {
      records[i][b] = static_cast<std::uint8_t>(bytes[i * kDownloadRecordSize + b]);
    }
  }
  return records;
}

void checkStore(std::string_view bytes, MemoryPlatform& host, StageContext& context) {
  std::vector<DownloadRecord> records = recordsOf(bytes);
  std::map<std::string_view, std::size_t> first;
  std::map<std::string, std::size_t> firstFolded;
  for (std::size_t i = 0; i < records.size(); ++i) {
    first.emplace(recordName(records[i]), i);
    firstFolded.emplace(folded(recordName(records[i]), dos::upperAscii), i);
  }

  CountStore store;
  store.bind(context, kStoreName);
  expect(store.countFiles() == static_cast<std::int32_t>(records.size()),
         "the store holds its whole records");
  bool partial = bytes.size() % kDownloadRecordSize != 0;
  expect((host.err.find("partial record") != std::string::npos) == partial,
         "a partial record, and only one, is warned about");
  std::vector<DownloadRecord> visited;
  forEachRecord(store, [&](const DownloadRecord& r) { visited.push_back(r); });
  expect(visited == records, "every record is visited, in file order");
  for (const auto& [name, i] : first) {
    expect(lookupDownloads(store, name) == recordDownloads(records[i]),
           "a name's downloads are those of its first record");
  }
  expect(lookupDownloads(store, "THIRTEEN.CHAR") == 0, "13 characters match no record");
  for (const auto& [name, i] : first) {
    for (const std::string& entry :
         {std::string(name), folded(name, dos::upperAscii), folded(name, dos::lowerAscii)}) {
      auto exact = first.find(entry);
      std::size_t shown =
          exact != first.end() ? exact->second : firstFolded.at(folded(entry, dos::upperAscii));
      expect(store.lookupEntryDownloads(entry) ==
                 (entry.empty() ? 0 : recordDownloads(records[shown])),
             "an entry shows its exact name's record, else the first equal ignoring case");
    }
  }
  if (!first.contains(kNewName)) {
    expect(lookupDownloads(store, kNewName) == 0, "an absent name has no downloads");
  }

  // Counted: the name of the record in the middle twice, once as spelled
  // and once in lower case, and NEW.ZIP once.
  std::vector<DownloadRecord> expected = records;
  std::string old;
  std::size_t oldCounted = 0;
  if (!records.empty()) {
    old = recordName(records[records.size() / 2]);
    oldCounted = firstFolded.at(folded(old, dos::upperAscii));
    DownloadRecord& r = expected[oldCounted];
    setRecordDownloads(r, static_cast<std::int16_t>(std::min(recordDownloads(r) + 2, 32767)));
    store.countDownloads(old, 1);
    store.countDownloads(folded(old, dos::lowerAscii), 1);
  }
  auto known = firstFolded.find(std::string(kNewName));
  if (known == firstFolded.end()) {
    expected.push_back(makeDownloadRecord(kNewName, 1, kNewConference));
  } else {
    DownloadRecord& r = expected[known->second];
    setRecordDownloads(r, static_cast<std::int16_t>(std::min(recordDownloads(r) + 1, 32767)));
  }
  store.countDownloads(kNewName, kNewConference);
  commitCounts(store);

  std::string want;
  for (const DownloadRecord& r : expected) want.append(r.begin(), r.end());
  if (want.size() < bytes.size()) want.append(bytes.substr(want.size()));
  const Bytes* file = host.find(kStoreName);
  expect(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()) == want,
         "the commit writes the counted records and nothing else");

  CountStore reloaded;
  reloaded.bind(context, kStoreName);
  if (!records.empty()) {
    expect(reloaded.countFiles() == static_cast<std::int32_t>(expected.size()) &&
               recordDownloads(reloaded.records()[oldCounted]) ==
                   recordDownloads(expected[oldCounted]),
           "a committed count is read back");
  }
}

}  // namespace

int fuzzCountStore(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = textOf(data, size);
  MemoryPlatform host;
  host.put(kStoreName, bytes);
  auto context = std::make_unique<StageContext>(host);
  int exitCode = exitCodeOf([&] { checkStore(bytes, host, *context); });
  expect(exitCode == -1, "a store of any bytes is read, never a stop");
  return 0;
}

}  // namespace dtw::fuzzing
