#include "store/count_store.h"

#include <algorithm>
#include <cassert>
#include <span>

#include "recordfiles/store_file_io.h"

namespace dtw {
namespace {

// Counts a name that waited for its record: what countDownloads stands for.
void countWaiting(CountStore& store, const NameIndex::Waiting& waiting) {
  std::size_t found = store.index.find(store.records, waiting);
  if (found == NameIndex::kNone) {
    found = store.records.size();
    store.records.push_back(makeDownloadRecord(waiting.name(), 0, waiting.conference));
    store.index.added(store.records);
  }
  if (store.pending.size() < store.records.size()) {
    store.pending.reserve(store.records.capacity());
    store.pending.resize(store.records.size());
  }
  if (!store.counting || found < store.firstPending) store.firstPending = found;
  store.counting = true;
  // Held at 65535, beyond what saturates a record: the sum a record gets is
  // the same as from the whole count.
  store.pending[found] = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(store.pending[found] + std::min(waiting.count, 0xFFFFu), 0xFFFFu));
}

void countAllWaiting(CountStore& store) {
  for (; !store.index.queueEmpty(); store.index.dropOldest()) {
    countWaiting(store, store.index.oldest());
  }
}

// Reads the whole store once; a missing store is an empty one.
void load(Platform& host, Console& console, CountStore& store) {
  if (store.loaded) return;
  store.exists = readStoreRecords(host, console, store.fileName, store.records);
  store.index.build(store.records, store.records.capacity());
  store.loaded = true;
}

}  // namespace

void bindStore(CountStore& store, std::string_view name) {
  store = CountStore{};
  store.fileName.assign(name);
}

std::int16_t lookupEntryDownloads(Platform& host, Console& console, CountStore& store,
                                  std::string_view name, RunRecorder& recorder) {
  load(host, console, store);
  countAllWaiting(store);
  if (name.empty()) return 0;
  std::size_t found = store.index.findExactFirst(store.records, name);
  if (found == NameIndex::kNone) return 0;
  recorder.recordShown(found, store.records.size());
  return recordDownloads(store.records[found]);
}

void ensureStore(Platform& host, Console& console, CountStore& store) {
  load(host, console, store);
  if (store.exists) return;
  createStoreFile(host, console, store.fileName);
  store.exists = true;
}

void countDownloads(Platform& host, Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference, std::uint32_t count) {
  if (!store.exists) ensureStore(host, console, store);
  if (store.index.queueFull()) {
    countWaiting(store, store.index.oldest());
    store.index.dropOldest();
  }
  std::size_t likelyRecord = store.index.queue(store.records, name, conference, count);
  if (likelyRecord < store.pending.size()) __builtin_prefetch(&store.pending[likelyRecord]);
}

std::vector<std::uint32_t> settleCounts(CountStore& store) {
  countAllWaiting(store);
  std::vector<std::uint32_t> changed;
  if (!store.counting) return changed;
  // Counted first, so that a first run's commit of most of the store grows
  // no list beside it.
  std::span<const std::uint16_t> pending =
      std::span(store.pending)
          .subspan(store.firstPending, store.records.size() - store.firstPending);
  changed.reserve(pending.size() -
                  static_cast<std::size_t>(std::count(pending.begin(), pending.end(), 0)));
  for (std::size_t i = store.firstPending; i < store.records.size(); ++i) {
    if (store.pending[i] == 0) continue;
    std::int64_t count = std::min<std::int64_t>(store.pending[i], kMaxDownloads);
    DownloadRecord& record = store.records[i];
    std::int64_t sum = std::min<std::int64_t>(recordDownloads(record) + count, kMaxDownloads);
    setRecordDownloads(record, static_cast<std::int16_t>(sum));
    store.pending[i] = 0;
    changed.push_back(static_cast<std::uint32_t>(i));
  }
  store.counting = false;
  return changed;
}

void writeSettledRecords(Platform& host, Console& console, CountStore& store,
                         std::span<const std::uint32_t> changed) {
  if (changed.empty()) return;
  // One write from the first changed record to the end: records in between
  // are written with the bytes they already have.
  std::size_t first = changed.front();
  writeStoreRecords(host, console, store.fileName, first, std::span(store.records).subspan(first));
}

std::int32_t countFiles(Platform& host, Console& console, CountStore& store) {
  load(host, console, store);
  countAllWaiting(store);
  return static_cast<std::int32_t>(store.records.size());
}

void forEachRecord(const CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit) {
  assert(store.loaded && store.index.queueEmpty());
  for (const DownloadRecord& record : store.records) visit(record);
}

}  // namespace dtw
