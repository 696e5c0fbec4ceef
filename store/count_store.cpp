#include "store/count_store.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <span>
#include <utility>

#include "dos/ascii_case.h"
#include "recordfiles/store_file_io.h"

namespace dtw {
namespace {

// A hash of a name of at most 12 characters, from its bytes and length.
std::uint64_t nameHash(std::string_view name) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  if (!name.empty()) std::memcpy(&low, name.data(), std::min<std::size_t>(name.size(), 8));
  if (name.size() > 8) std::memcpy(&high, name.data() + 8, name.size() - 8);
  std::uint64_t h = (low ^ (name.size() * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 31) ^ high) * 0x94D049BB133111EBu;
  return h ^ (h >> 29);
}

constexpr std::uint64_t kSlotRecordMask = 0xFFFF'FFFFu;

std::uint64_t slotOf(std::uint64_t hash, std::size_t record) {
  return (hash & ~kSlotRecordMask) | (record + 1);
}

// Where the search for a name of this hash starts.
std::size_t homeSlot(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>(hash >> 7) & mask;
}

// The slot of `slots` that holds the record `same` accepts, or the empty
// slot where it would go.
template <typename Same>
std::size_t findSlot(const std::vector<std::uint64_t>& slots, std::uint64_t hash, Same same) {
  std::size_t mask = slots.size() - 1;
  std::uint64_t tag = hash & ~kSlotRecordMask;
  for (std::size_t i = homeSlot(hash, mask);; i = (i + 1) & mask) {
    std::uint64_t slot = slots[i];
    if (slot == 0) return i;
    if ((slot & ~kSlotRecordMask) == tag && same((slot & kSlotRecordMask) - 1)) return i;
  }
}

std::size_t findExact(const CountStore& store, std::string_view name, std::uint64_t hash) {
  return findSlot(store.index, hash,
                  [&](std::size_t record) { return recordName(store.records[record]) == name; });
}

using dos::upperAscii;

// A name of at most 12 characters with its ASCII letters in upper case.
struct FoldedName {
  std::array<char, kRecordNameCapacity> text{};
  std::size_t size = 0;
  std::string_view view() const { return {text.data(), size}; }
};

FoldedName foldName(std::string_view name) {
  FoldedName folded;
  folded.size = std::min(name.size(), kRecordNameCapacity);
  std::transform(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(folded.size),
                 folded.text.begin(), upperAscii);
  return folded;
}

bool sameIgnoringCase(std::string_view name, std::string_view folded) {
  return name.size() == folded.size() &&
         std::equal(name.begin(), name.end(), folded.begin(),
                    [](char a, char b) { return upperAscii(a) == b; });
}

// Enters record `record` into the index by folded name, unless an earlier
// record already stands there under the same folded name.
void indexFolded(CountStore& store, std::size_t record) {
  FoldedName folded = foldName(recordName(store.records[record]));
  std::uint64_t hash = nameHash(folded.view());
  std::size_t at = findSlot(store.foldedIndex, hash, [&](std::size_t other) {
    return sameIgnoringCase(recordName(store.records[other]), folded.view());
  });
  if (store.foldedIndex[at] == 0) store.foldedIndex[at] = slotOf(hash, record);
}

// Gives `slots` room for `records` records: a power of two, at most four
// fifths full (a name is mostly found in the cache line it starts in; a
// larger index would cost more cache than its probes). False when it is
// large enough already.
bool resizeSlots(std::vector<std::uint64_t>& slots, std::size_t records) {
  std::size_t size = 64;
  while (size * 4 < records * 5) size *= 2;
  if (size <= slots.size()) return false;
  slots.assign(size, 0);
  return true;
}

// Makes room in the indexes for `records` records. True when the index by
// exact name was made anew.
bool growIndex(CountStore& store, std::size_t records) {
  if (!store.foldedIndex.empty() && resizeSlots(store.foldedIndex, records)) {
    for (std::size_t i = 0; i < store.records.size(); ++i) indexFolded(store, i);
  }
  if (!resizeSlots(store.index, records)) return false;
  // The slots of the records a few ahead are fetched while these are
  // entered: a large store is entered at the pace of its reading.
  constexpr std::size_t kAhead = 16;
  std::array<std::uint64_t, kAhead> hashes{};
  std::size_t count = store.records.size();
  std::size_t mask = store.index.size() - 1;
  for (std::size_t i = 0; i < count + kAhead; ++i) {
    std::uint64_t& hash = hashes[i % kAhead];
    if (i >= kAhead) {
      std::size_t record = i - kAhead;
      std::size_t at = findExact(store, recordName(store.records[record]), hash);
      if (store.index[at] == 0) store.index[at] = slotOf(hash, record);
    }
    if (i < count) {
      hash = nameHash(recordName(store.records[i]));
      __builtin_prefetch(&store.index[homeSlot(hash, mask)]);
    }
  }
  return true;
}

// The number of the record named `name`, or records.size() when none is.
std::size_t findRecord(const CountStore& store, std::string_view name) {
  if (name.size() > kRecordNameCapacity || store.index.empty()) return store.records.size();
  std::uint64_t slot = store.index[findExact(store, name, nameHash(name))];
  return slot == 0 ? store.records.size() : static_cast<std::size_t>((slot & kSlotRecordMask) - 1);
}

// The number of the first record whose name equals `name` ignoring ASCII
// case, or records.size(). The index by folded name is made at its first
// use: only listings look names up this way, after the counting.
std::size_t findRecordIgnoringCase(CountStore& store, std::string_view name) {
  if (name.size() > kRecordNameCapacity || store.records.empty()) return store.records.size();
  if (store.foldedIndex.empty()) {
    resizeSlots(store.foldedIndex, store.records.size());
    for (std::size_t i = 0; i < store.records.size(); ++i) indexFolded(store, i);
  }
  FoldedName folded = foldName(name);
  std::uint64_t slot = store.foldedIndex[findSlot(
      store.foldedIndex, nameHash(folded.view()), [&](std::size_t record) {
        return sameIgnoringCase(recordName(store.records[record]), folded.view());
      })];
  return slot == 0 ? store.records.size() : static_cast<std::size_t>((slot & kSlotRecordMask) - 1);
}

// Counts a name that waited for its record: what countDownloads stands for.
void countWaiting(CountStore& store, const CountStore::WaitingName& waiting) {
  std::string_view name = waiting.name();
  std::size_t at = findExact(store, name, waiting.hash);
  std::size_t found = store.records.size();
  if (store.index[at] != 0) {
    found = static_cast<std::size_t>((store.index[at] & kSlotRecordMask) - 1);
  } else {
    if (growIndex(store, store.records.size() + 1)) at = findExact(store, name, waiting.hash);
    store.records.push_back(makeDownloadRecord(name, 0, waiting.conference));
    store.index[at] = slotOf(waiting.hash, found);
    if (!store.foldedIndex.empty()) indexFolded(store, found);
  }
  if (store.pending.size() < store.records.size()) store.pending.resize(store.records.size());
  if (!store.counting || found < store.firstPending) store.firstPending = found;
  store.counting = true;
  // Held at 65535, beyond what saturates a record: the sum a record gets is
  // the same as from the whole count.
  store.pending[found] = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(store.pending[found] + std::min(waiting.count, 0xFFFFu), 0xFFFFu));
}

void countAllWaiting(CountStore& store) {
  for (std::size_t i = 0; i < store.waitingCount; ++i) countWaiting(store, store.waiting[i]);
  store.waitingCount = 0;
}

// Reads the whole store once; a missing store is an empty one.
void load(Console& console, CountStore& store) {
  if (store.loaded) return;
  store.exists = readStoreRecords(console, store.fileName, store.records);
  growIndex(store, store.records.size());
  store.loaded = true;
}

}  // namespace

void bindStore(CountStore& store, std::string_view name) {
  store = CountStore{};
  store.fileName.assign(name);
}

std::int16_t lookupDownloads(Console& console, CountStore& store, std::string_view name) {
  load(console, store);
  countAllWaiting(store);
  std::size_t found = findRecord(store, name);
  return found == store.records.size() ? 0 : recordDownloads(store.records[found]);
}

std::int16_t lookupEntryDownloads(Console& console, CountStore& store, std::string_view name) {
  load(console, store);
  countAllWaiting(store);
  if (name.empty()) return 0;
  std::size_t found = findRecord(store, name);
  if (found == store.records.size()) found = findRecordIgnoringCase(store, name);
  return found == store.records.size() ? 0 : recordDownloads(store.records[found]);
}

void ensureStore(Console& console, CountStore& store) {
  load(console, store);
  if (store.exists) return;
  createStoreFile(console, store.fileName);
  store.exists = true;
}

void countDownloads(Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference, std::uint32_t count) {
  if (!store.exists) ensureStore(console, store);
  name = name.substr(0, std::min(name.size(), kRecordNameCapacity));
  std::uint64_t hash = nameHash(name);
  const std::vector<std::uint64_t>& slots = store.index;
  std::size_t mask = slots.size() - 1;
  __builtin_prefetch(&slots[homeSlot(hash, mask)]);
  if (store.waitingCount == CountStore::kLookahead) {
    countWaiting(store, store.waiting[0]);
    std::move(store.waiting.begin() + 1, store.waiting.end(), store.waiting.begin());
    --store.waitingCount;
  }
  // A name counted a few lines ago has its slot fetched by now: its record
  // (for the compare of the names) and its pending count are fetched next.
  if (store.waitingCount >= CountStore::kSlotLead) {
    const CountStore::WaitingName& earlier =
        store.waiting[store.waitingCount - CountStore::kSlotLead];
    std::uint64_t slot = slots[homeSlot(earlier.hash, mask)];
    std::size_t record = static_cast<std::size_t>(slot & kSlotRecordMask);
    if (record != 0 && record <= store.records.size()) {
      __builtin_prefetch(&store.records[record - 1]);
      if (record <= store.pending.size()) __builtin_prefetch(&store.pending[record - 1]);
    }
  }
  CountStore::WaitingName& next = store.waiting[store.waitingCount++];
  std::copy(name.begin(), name.end(), next.text.begin());
  next.size = static_cast<std::uint8_t>(name.size());
  next.conference = conference;
  next.count = count;
  next.hash = hash;
}

std::vector<std::uint32_t> settleCounts(CountStore& store) {
  countAllWaiting(store);
  std::vector<std::uint32_t> changed;
  if (!store.counting) return changed;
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

void writeSettledRecords(Console& console, CountStore& store,
                         std::span<const std::uint32_t> changed) {
  if (changed.empty()) return;
  // One write from the first changed record to the end: records in between
  // are written with the bytes they already have.
  std::size_t first = changed.front();
  writeStoreRecords(console, store.fileName, first, std::span(store.records).subspan(first));
}

void commitCounts(Console& console, CountStore& store) {
  std::vector<std::uint32_t> changed = settleCounts(store);
  writeSettledRecords(console, store, changed);
}

void recordDownload(Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference) {
  countDownloads(console, store, name, conference);
  commitCounts(console, store);
}

std::int32_t countFiles(Console& console, CountStore& store) {
  load(console, store);
  countAllWaiting(store);
  return static_cast<std::int32_t>(store.records.size());
}

void forEachRecord(Console& console, CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit) {
  load(console, store);
  countAllWaiting(store);
  forEachRecord(std::as_const(store), visit);
}

void forEachRecord(const CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit) {
  assert(store.loaded && store.waitingCount == 0);
  for (const DownloadRecord& record : store.records) visit(record);
}

}  // namespace dtw
