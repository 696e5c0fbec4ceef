#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "formats/store_file.h"
#include "run/dry_run_report_sections.h"
#include "run/report_file_reader.h"

namespace dtw::dry_run {
namespace {

constexpr std::size_t kNewNamesShown = 20;
constexpr std::size_t kUnlistedNamesShown = 20;

// A record's name as a fixed key, its length then its bytes, zeros after
// them: two keys are equal where the names are.
using NameKey = std::array<char, 1 + kRecordNameCapacity>;

// Each whole record of a store file, in order.
template <typename Each>
std::uint64_t forEachRecord(Platform& platform, std::string_view name, Each each) {
  FileReader file(platform, name);
  std::vector<std::uint8_t> chunk(kDownloadRecordSize * 4096);
  std::size_t held = 0;
  std::uint64_t records = 0;
  for (;;) {
    std::size_t got = file.read(std::span(chunk).subspan(held));
    held += got;
    std::size_t whole = held - held % kDownloadRecordSize;
    for (std::size_t at = 0; at < whole; at += kDownloadRecordSize) {
      DownloadRecord record{};
      std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), kDownloadRecordSize,
                  record.begin());
      each(record);
      ++records;
    }
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
              chunk.begin() + static_cast<std::ptrdiff_t>(held), chunk.begin());
    held -= whole;
    if (got == 0) return records;
  }
}

NameKey keyOf(const DownloadRecord& record) {
  NameKey key{};
  std::string_view name = recordName(record);
  key[0] = static_cast<char>(name.size());
  std::copy_n(name.begin(), name.size(), key.begin() + 1);
  return key;
}

std::string nameOf(const NameKey& key) {
  return std::string(key.data() + 1, static_cast<std::size_t>(key[0]));
}

// The names with downloads that no entry of an annotated listing was
// looked up as, most downloaded first (in store order among equals): files
// renamed or deleted on the board, and listings whose entries the run
// cannot read as names. In memory a record number and a count per such
// name; the names shown are read back from the store.
void reportUnlisted(std::string& out, const DryRunView& view, const RunReport& report) {
  struct Unlisted {
    std::uint64_t record;
    std::int16_t count;
  };
  std::vector<Unlisted> unlisted;
  std::uint64_t at = 0;
  forEachRecord(*view.kept, kStoreFileName, [&](const DownloadRecord& record) {
    bool listed = at < report.recordsShown.size() && report.recordsShown[at];
    std::int16_t count = recordDownloads(record);
    if (count > 0 && !listed) unlisted.push_back({at, count});
    ++at;
  });
  std::stable_sort(unlisted.begin(), unlisted.end(),
                   [](const Unlisted& a, const Unlisted& b) { return a.count > b.count; });
  std::size_t named = std::min(unlisted.size(), kUnlistedNamesShown);
  std::vector<std::string> names(named);
  at = 0;
  forEachRecord(*view.kept, kStoreFileName, [&](const DownloadRecord& record) {
    for (std::size_t i = 0; i < named; ++i) {
      if (unlisted[i].record == at) names[i] = recordName(record);
    }
    ++at;
  });
  out += "Downloaded, but in no listing: " + plural(unlisted.size(), "name", "names");
  for (std::size_t i = 0; i < named; ++i) {
    out +=
        (i == 0 ? ": " : ", ") + shown(names[i]) + " (" + std::to_string(unlisted[i].count) + ")";
  }
  if (unlisted.size() > kUnlistedNamesShown) {
    out += " and " + std::to_string(unlisted.size() - kUnlistedNamesShown) + " more";
  }
  // The walk is over by the time the bulletin is written.
  if (report.stopped && !report.bulletin.reached) {
    out += " (the run stopped first: not every listing was read)";
  }
  out += "\n";
}

// The first few of the names the run added, and how many more it added.
void appendAddedNames(std::string& out, const std::vector<NameKey>& first, std::size_t added) {
  for (std::size_t i = 0; i < first.size(); ++i) {
    out += (i == 0 ? ": " : ", ") + shown(nameOf(first[i]));
  }
  if (added > kNewNamesShown) {
    out += " and " + std::to_string(added - kNewNamesShown) + " more";
  }
}

}  // namespace

void reportStore(std::string& out, const DryRunView& view, const RunReport& report) {
  std::vector<NameKey> known;
  std::int64_t downloadsBefore = 0;
  std::uint64_t recordsBefore =
      forEachRecord(*view.host, kStoreFileName, [&](const DownloadRecord& record) {
        downloadsBefore += recordDownloads(record);
        known.push_back(keyOf(record));
      });
  std::sort(known.begin(), known.end());
  // The names after the run that were not there before, in order, each
  // once: the first few shown, all counted.
  std::vector<NameKey> added;
  std::vector<NameKey> first;
  std::int64_t downloadsAfter = 0;
  std::uint64_t recordsAfter =
      forEachRecord(*view.kept, kStoreFileName, [&](const DownloadRecord& record) {
        downloadsAfter += recordDownloads(record);
        NameKey key = keyOf(record);
        if (std::binary_search(known.begin(), known.end(), key)) return;
        added.push_back(key);
        if (first.size() < kNewNamesShown &&
            std::find(first.begin(), first.end(), key) == first.end()) {
          first.push_back(key);
        }
      });
  std::sort(added.begin(), added.end());
  std::size_t addedNames =
      static_cast<std::size_t>(std::unique(added.begin(), added.end()) - added.begin());
  out += "Store " + shownPath(view, kStoreFileName) + ": " +
         plural(recordsBefore, "record", "records") + " before, " + std::to_string(recordsAfter) +
         " after; " + std::to_string(downloadsAfter - downloadsBefore) + " downloads" + " added; " +
         plural(addedNames, "new name", "new names");
  appendAddedNames(out, first, addedNames);
  out += "\n";
  reportUnlisted(out, view, report);
}

}  // namespace dtw::dry_run
