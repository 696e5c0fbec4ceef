#include "store/name_index.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace dtw {
namespace {

// A name as the index compares it: its bytes in two words, read
// little-endian, zeros beyond its length, and a hash of them.
struct Key {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::size_t size = 0;
  std::uint64_t hash = 0;
};

template <typename Word>
Word loadLittle(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = static_cast<Word>(__builtin_bswap64(word) >> (64 - 8 * sizeof word));
  }
  return word;
}

template <typename Word>
void storeLittle(char* bytes, Word word) {
  if constexpr (std::endian::native == std::endian::big) {
    word = static_cast<Word>(__builtin_bswap64(word) >> (64 - 8 * sizeof word));
  }
  std::memcpy(bytes, &word, sizeof word);
}

// The first `size` (at most 8) bytes from `bytes` as a word, read
// little-endian, zeros beyond them. Whole loads, overlapping where the size
// is not one: bytes stored one by one and loaded as a word would cost a
// stall of the store's forwarding on every name.
std::uint64_t littleWord(const char* bytes, std::size_t size) {
  if (size >= 8) return loadLittle<std::uint64_t>(bytes);
  if (size >= 4) {
    std::uint64_t first = loadLittle<std::uint32_t>(bytes);
    std::uint64_t last = loadLittle<std::uint32_t>(bytes + size - 4);
    return first | last << (8 * (size - 4));
  }
  if (size == 0) return 0;
  auto byte = [&](std::size_t at) {
    return std::uint64_t{static_cast<std::uint8_t>(bytes[at])} << (8 * at);
  };
  return byte(0) | byte(size / 2) | byte(size - 1);
}

constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101u;

// The eight bytes of `word` with their ASCII lower-case letters in upper
// case, at once: a byte's top bit marks it at or above 'a' and not above
// 'z' (the bytes above 0x7F excluded), and that mark, moved to the bit of
// 0x20, clears the letter's lower-case bit.
[[gnu::always_inline]] inline std::uint64_t upperWord(std::uint64_t word) {
  std::uint64_t seven = word & (0x7F * kEveryByte);
  std::uint64_t fromA = seven + (0x80 - 'a') * kEveryByte;
  std::uint64_t pastZ = seven + (0x80 - 'z' - 1) * kEveryByte;
  std::uint64_t lower = fromA & ~pastZ & ~word & (0x80 * kEveryByte);
  return word ^ (lower >> 2);
}

// The bytes of a word that belong to a name of `size` bytes from `from` on.
[[gnu::always_inline]] inline std::uint64_t maskOf(std::size_t size, std::size_t from) {
  if (size <= from) return 0;
  if (size - from >= 8) return ~std::uint64_t{0};
  return (std::uint64_t{1} << (8 * (size - from))) - 1;
}

// A hash of a name of at most 12 bytes, from its words and length.
std::uint64_t hashOf(std::uint64_t low, std::uint64_t high, std::size_t size) {
  std::uint64_t h = (low ^ (size * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 31) ^ high) * 0x94D049BB133111EBu;
  return h ^ (h >> 29);
}

// The key of a name of at most 12 bytes given as its words, in upper case
// (`folded`) or as spelled.
Key keyOfWords(std::uint64_t low, std::uint64_t high, std::size_t size, bool folded) {
  Key key;
  key.size = size;
  key.low = folded ? upperWord(low) : low;
  key.high = folded ? upperWord(high) : high;
  key.hash = hashOf(key.low, key.high, key.size);
  return key;
}

std::uint64_t lowWordOf(std::string_view name) {
  return littleWord(name.data(), std::min<std::size_t>(name.size(), 8));
}

std::uint64_t highWordOf(std::string_view name) {
  return name.size() > 8 ? littleWord(name.data() + 8, name.size() - 8) : 0;
}

Key keyOf(std::string_view name, bool folded) {
  return keyOfWords(lowWordOf(name), highWordOf(name), name.size(), folded);
}

// Whether a record's name equals a folded key ignoring ASCII case: its
// twelve name bytes read as two words, cut to its length and folded.
[[gnu::always_inline]] inline bool foldedEqual(const DownloadRecord& record, std::uint64_t low,
                                               std::uint64_t high, std::size_t size) {
  std::size_t length = std::min<std::size_t>(record[kRecordNameLength], kRecordNameCapacity);
  if (length != size) return false;
  const char* name = reinterpret_cast<const char*>(record.data() + kRecordName);
  return upperWord(loadLittle<std::uint64_t>(name) & maskOf(length, 0)) == low &&
         upperWord(loadLittle<std::uint32_t>(name + 8) & maskOf(length, 8)) == high;
}

constexpr std::uint64_t kSlotRecordMask = 0xFFFF'FFFFu;

std::uint64_t slotOf(std::uint64_t hash, std::size_t record) {
  return (hash & ~kSlotRecordMask) | (record + 1);
}

std::size_t recordOf(std::uint64_t slot) {
  return static_cast<std::size_t>((slot & kSlotRecordMask) - 1);
}

// Where the search for a name of this hash starts, among `size` slots:
// the hash's lower half scaled to the size (the upper half is the slot's
// tag), so that the index need not be a power of two in size.
std::size_t homeSlot(std::uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>(((hash & kSlotRecordMask) * size) >> 32);
}

// The slot of `slots` that holds the record `same` accepts, or the empty
// slot where it would go.
template <typename Same>
[[gnu::always_inline]] inline std::size_t findSlot(const std::vector<std::uint64_t>& slots,
                                                   std::uint64_t hash, Same same) {
  const std::size_t size = slots.size();
  std::uint64_t tag = hash & ~kSlotRecordMask;
  for (std::size_t i = homeSlot(hash, size);; i = i + 1 == size ? 0 : i + 1) {
    std::uint64_t slot = slots[i];
    if (slot == 0) return i;
    if ((slot & ~kSlotRecordMask) == tag && same(recordOf(slot))) return i;
  }
}

// Gives `slots` room for `records` records, at most four fifths full (a
// name is mostly found in the cache line it starts in; a larger index
// would cost more cache than its probes), in whole cache lines of slots.
// False when it is large enough already.
bool resizeSlots(std::vector<std::uint64_t>& slots, std::size_t records) {
  constexpr std::size_t kLine = 8;  // slots in a cache line
  std::size_t size = std::max<std::size_t>(64, (records * 5 / 4 + kLine) / kLine * kLine);
  if (size <= slots.size()) return false;
  slots.assign(size, 0);
  return true;
}

[[gnu::always_inline]] inline std::size_t foldedSlot(const std::vector<std::uint64_t>& slots,
                                                     std::span<const DownloadRecord> records,
                                                     std::uint64_t low, std::uint64_t high,
                                                     std::size_t size, std::uint64_t hash) {
  return findSlot(slots, hash, [&](std::size_t record) {
    return foldedEqual(records[record], low, high, size);
  });
}

std::size_t exactSlot(const std::vector<std::uint64_t>& slots,
                      std::span<const DownloadRecord> records, std::string_view name,
                      std::uint64_t hash) {
  return findSlot(slots, hash,
                  [&](std::size_t record) { return recordName(records[record]) == name; });
}

}  // namespace

void NameIndex::build(std::span<const DownloadRecord> records, std::size_t room) {
  slots_.clear();
  spellings_.clear();
  oldest_ = 0;
  waitingCount_ = 0;
  resizeSlots(slots_, std::max(room, records.size()));
  std::vector<std::size_t> respelled;
  enterAll(records, &respelled);
  if (respelled.empty()) return;
  resizeSlots(spellings_, respelled.size());
  for (std::size_t record : respelled) {
    std::string_view name = recordName(records[record]);
    std::uint64_t hash = keyOf(name, false).hash;
    std::size_t at = exactSlot(spellings_, records, name, hash);
    if (spellings_[at] == 0) spellings_[at] = slotOf(hash, record);
  }
}

void NameIndex::enterAll(std::span<const DownloadRecord> records,
                         std::vector<std::size_t>* respelled) {
  // The records a few ahead have their slots fetched while these are
  // entered: a large store is indexed at the pace of its reading, and a
  // growing one at each growth.
  constexpr std::size_t kAhead = 16;
  std::array<Key, kAhead> keys{};
  const std::size_t size = slots_.size();
  for (std::size_t i = 0; i < records.size() + kAhead; ++i) {
    Key& key = keys[i % kAhead];
    if (i >= kAhead) {
      std::size_t record = i - kAhead;
      std::size_t at = foldedSlot(slots_, records, key.low, key.high, key.size, key.hash);
      if (slots_[at] == 0) {
        slots_[at] = slotOf(key.hash, record);
      } else if (respelled != nullptr &&
                 recordName(records[recordOf(slots_[at])]) != recordName(records[record])) {
        respelled->push_back(record);
      }
    }
    if (i < records.size()) {
      key = keyOf(recordName(records[i]), true);
      __builtin_prefetch(&slots_[homeSlot(key.hash, size)]);
    }
  }
}

void NameIndex::grow(std::span<const DownloadRecord> records, std::size_t room) {
  // The spellings stay: a growth changes no record's first spelling.
  if (resizeSlots(slots_, room)) enterAll(records, nullptr);
}

void NameIndex::added(std::span<const DownloadRecord> records) {
  assert(!records.empty());
  std::size_t record = records.size() - 1;
  if (slots_.size() * 4 < records.size() * 5) {
    // Half as much again: entered anew at each growth, the records cost a
    // few entries each in all, and the index stays near its least size.
    grow(records, records.size() + records.size() / 2);  // enters the new record too
    return;
  }
  Key key = keyOf(recordName(records[record]), true);
  std::size_t at = foldedSlot(slots_, records, key.low, key.high, key.size, key.hash);
  assert(slots_[at] == 0);
  slots_[at] = slotOf(key.hash, record);
}

std::size_t NameIndex::find(std::span<const DownloadRecord> records, std::string_view name) const {
  if (name.size() > kRecordNameCapacity || slots_.empty()) return kNone;
  Key key = keyOf(name, true);
  std::uint64_t slot = slots_[foldedSlot(slots_, records, key.low, key.high, key.size, key.hash)];
  return slot == 0 ? kNone : recordOf(slot);
}

std::size_t NameIndex::find(std::span<const DownloadRecord> records, const Waiting& name) const {
  std::uint64_t slot =
      slots_[foldedSlot(slots_, records, name.low, name.high, name.size, name.hash)];
  return slot == 0 ? kNone : recordOf(slot);
}

bool NameIndex::fetchesAhead(std::span<const DownloadRecord> records) const {
  // Where the index and the records fit in the cache, the finds that
  // follow one another through a listing find them there, or wait no longer
  // than the rewrite between them takes: a fetch costs a second hash of
  // each name and a pass over the buffer, and gains nothing. Measured on a
  // night with nothing new: at half a million names (13 MB) it is even, at
  // a million (27 MB) the night takes a sixth less.
  constexpr std::size_t kCachedBytes = std::size_t{16} << 20;
  return slots_.size() * sizeof(std::uint64_t) + records.size_bytes() > kCachedBytes;
}

void NameIndex::prefetch(std::span<const DownloadRecord> records,
                         std::span<const std::string_view> names) const {
  if (slots_.empty()) return;
  // A slot is read for its record kAhead names after its fetch began; the
  // hashes of the names between wait in a ring.
  constexpr std::size_t kAhead = 32;
  std::array<std::uint64_t, kAhead> hashes{};
  const std::size_t size = slots_.size();
  for (std::size_t i = 0; i < names.size() + kAhead; ++i) {
    std::uint64_t& hash = hashes[i % kAhead];
    if (i >= kAhead) {
      std::uint64_t slot = slots_[homeSlot(hash, size)];
      std::size_t record = static_cast<std::size_t>(slot & kSlotRecordMask);
      if (record != 0 && record <= records.size()) __builtin_prefetch(&records[record - 1]);
    }
    if (i < names.size()) {
      // A longer name is in no record; its find reads nothing.
      std::string_view name = names[i].substr(0, kRecordNameCapacity);
      hash = keyOf(name, true).hash;
      __builtin_prefetch(&slots_[homeSlot(hash, size)]);
    }
  }
}

std::size_t NameIndex::findExact(std::span<const DownloadRecord> records,
                                 std::string_view name) const {
  std::size_t first = find(records, name);
  if (first == kNone || recordName(records[first]) == name) return first;
  if (spellings_.empty()) return kNone;
  std::uint64_t slot = spellings_[exactSlot(spellings_, records, name, keyOf(name, false).hash)];
  return slot == 0 ? kNone : recordOf(slot);
}

std::size_t NameIndex::findExactFirst(std::span<const DownloadRecord> records,
                                      std::string_view name) const {
  std::size_t first = find(records, name);
  if (first == kNone || spellings_.empty() || recordName(records[first]) == name) return first;
  std::uint64_t slot = spellings_[exactSlot(spellings_, records, name, keyOf(name, false).hash)];
  return slot == 0 ? first : recordOf(slot);
}

std::size_t NameIndex::queue(std::span<const DownloadRecord> records, std::string_view name,
                             std::uint8_t conference, std::uint32_t count) {
  assert(!queueFull() && !slots_.empty());
  name = name.substr(0, std::min(name.size(), kRecordNameCapacity));
  const std::size_t size = slots_.size();
  Waiting& next = waiting_[(oldest_ + waitingCount_) % kLookahead];
  std::uint64_t low = lowWordOf(name);
  std::uint64_t high = highWordOf(name);
  Key key = keyOfWords(low, high, name.size(), true);
  __builtin_prefetch(&slots_[homeSlot(key.hash, size)]);
  storeLittle(next.text.data(), low);
  storeLittle(next.text.data() + 8, static_cast<std::uint32_t>(high));
  next.size = static_cast<std::uint8_t>(name.size());
  next.conference = conference;
  next.count = count;
  next.low = key.low;
  next.high = key.high;
  next.hash = key.hash;
  std::size_t likelyRecord = kNone;
  // A name queued a few names ago has its slot fetched by now: its record
  // (for the compare of the names) is fetched next.
  if (waitingCount_ >= kSlotLead) {
    const Waiting& earlier = waiting_[(oldest_ + waitingCount_ - kSlotLead) % kLookahead];
    std::size_t record =
        static_cast<std::size_t>(slots_[homeSlot(earlier.hash, size)] & kSlotRecordMask);
    if (record != 0 && record <= records.size()) {
      __builtin_prefetch(&records[record - 1]);
      likelyRecord = record - 1;
    }
  }
  ++waitingCount_;
  return likelyRecord;
}

void NameIndex::dropOldest() {
  assert(!queueEmpty());
  oldest_ = (oldest_ + 1) % kLookahead;
  --waitingCount_;
}

}  // namespace dtw
