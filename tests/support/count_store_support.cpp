#include "tests/support/count_store_support.h"

#include <cstddef>
#include <vector>

namespace dtw::testing {

// What tests read of the store's insides: the exact lookup, which the run
// never makes (a listing entry falls back to a case-blind match).
struct CountStoreAccess {
  static std::size_t findExact(const CountStore& store, std::string_view name) {
    return store.index_.findExact(store.records_, name);
  }
};

void recordDownload(CountStore& store, std::string_view name, std::uint8_t conference) {
  store.countDownloads(name, conference);
  commitCounts(store);
}

void commitCounts(CountStore& store) {
  std::vector<std::uint32_t> changed = store.settleCounts();
  store.writeSettledRecords(changed);
}

std::int16_t lookupDownloads(CountStore& store, std::string_view name) {
  store.countFiles();  // loads the store and looks up what waits
  std::size_t found = CountStoreAccess::findExact(store, name);
  return found == NameIndex::kNone ? 0 : recordDownloads(store.records()[found]);
}

void forEachRecord(CountStore& store, const std::function<void(const DownloadRecord&)>& visit) {
  store.countFiles();
  store.forEachRecord(visit);
}

}  // namespace dtw::testing
