#include "tests/support/count_store_support.h"

#include <vector>

namespace dtw::testing {

void recordDownload(Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference) {
  countDownloads(console, store, name, conference);
  commitCounts(console, store);
}

void commitCounts(Console& console, CountStore& store) {
  std::vector<std::uint32_t> changed = settleCounts(store);
  writeSettledRecords(console, store, changed);
}

std::int16_t lookupDownloads(Console& console, CountStore& store, std::string_view name) {
  countFiles(console, store);  // loads the store and looks up what waits
  std::size_t found = store.index.findExact(store.records, name);
  return found == NameIndex::kNone ? 0 : recordDownloads(store.records[found]);
}

void forEachRecord(Console& console, CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit) {
  countFiles(console, store);
  dtw::forEachRecord(store, visit);
}

}  // namespace dtw::testing
