/*
 * Drives the count store's own steps directly from a test. A count goes through countDownloads and
 * settleCounts, whose list of changed records is what writeSettledRecords then writes; the two
 * readers call countFiles first, so they work on a loaded store.
 */
#include "tests/support/count_store_support.h"

#include <vector>

namespace dtw::testing {

void recordDownload(Platform& host, Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference) {
  countDownloads(host, console, store, name, conference);
  commitCounts(host, console, store);
}

void commitCounts(Platform& host, Console& console, CountStore& store) {
  std::vector<std::uint32_t> changed = settleCounts(store);
  writeSettledRecords(host, console, store, changed);
}

std::int16_t lookupDownloads(Platform& host, Console& console, CountStore& store,
                             std::string_view name) {
  countFiles(host, console, store);  // loads the store and looks up what waits
  std::size_t found = store.index.findExact(store.records, name);
  // An unknown name and a record with no downloads both give 0.
  return found == NameIndex::kNone ? 0 : recordDownloads(store.records[found]);
}

void forEachRecord(Platform& host, Console& console, CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit) {
  countFiles(host, console, store);
  // The qualified name means the store's own walk, not this function.
  dtw::forEachRecord(store, visit);
}

}  // namespace dtw::testing
