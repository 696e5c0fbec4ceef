#include "counting/download_table.h"

#include <algorithm>
#include <cstring>

namespace dtw {
namespace {

constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101u;

// The eight bytes of `word` with their ASCII lower-case letters in upper
// case, at once: a byte's top bit marks it at or above 'a' and not above
// 'z' (the bytes above 0x7F excluded), and that mark, moved to the bit of
// 0x20, is taken off it.
std::uint64_t upperWord(std::uint64_t word) {
  std::uint64_t low7 = word & (0x7F * kEveryByte);
  std::uint64_t atLeastA = low7 + (0x80 - 'a') * kEveryByte;
  std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kEveryByte;
  std::uint64_t letters = atLeastA & ~aboveZ & ~word & (0x80 * kEveryByte);
  return word - (letters >> 2);
}

// A name of at most 12 bytes as two words, zeros beyond it, folded.
struct Key {
  std::uint64_t low = 0;
  std::uint32_t high = 0;
  bool operator==(const Key&) const = default;
};

Key keyOf(const std::array<char, DownloadTable::kNameCapacity>& bytes) {
  Key key;
  std::memcpy(&key.low, bytes.data(), 8);
  std::memcpy(&key.high, bytes.data() + 8, 4);
  key.low = upperWord(key.low);
  key.high = static_cast<std::uint32_t>(upperWord(key.high));
  return key;
}

std::uint64_t hashOf(const Key& key, std::size_t length) {
  std::uint64_t hash = (key.low * 0x9E37'79B9'7F4A'7C15u) ^
                       ((std::uint64_t{key.high} << 8 | length) * 0xC2B2'AE3D'27D4'EB4Fu);
  return hash ^ hash >> 29;
}

}  // namespace

DownloadTable::DownloadTable() {
  entries_.reserve(kNames);
}

std::size_t DownloadTable::slotOf(std::uint64_t hash) const {
  return hash & (kSlots - 1);
}

void DownloadTable::index() {
  slots_.assign(kSlots, Slot{});
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    std::uint64_t hash = hashOf(keyOf(entry.spelling), entry.length);
    std::size_t at = slotOf(hash);
    while (slots_[at].entry != 0) at = (at + 1) & (kSlots - 1);
    slots_[at] = {static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(hash >> 48)};
  }
}

bool DownloadTable::add(std::string_view name, std::uint8_t conference) {
  if (name.size() > kNameCapacity) name = name.substr(0, kNameCapacity);
  if (slots_.empty()) [[unlikely]]
    index();
  std::array<char, kNameCapacity> bytes{};
  std::memcpy(bytes.data(), name.data(), name.size());
  const Key key = keyOf(bytes);
  const std::uint64_t hash = hashOf(key, name.size());
  const auto tag = static_cast<std::uint16_t>(hash >> 48);
  for (std::size_t at = slotOf(hash);; at = (at + 1) & (kSlots - 1)) {
    Slot& slot = slots_[at];
    if (slot.entry == 0) {
      if (entries_.size() == kNames) return false;
      Entry entry;
      entry.spelling = bytes;
      entry.length = static_cast<std::uint8_t>(name.size());
      entry.conference = conference;
      entry.count = 1;
      entries_.push_back(entry);
      slot = {static_cast<std::uint16_t>(entries_.size()), tag};
      return true;
    }
    if (slot.tag != tag) continue;
    Entry& entry = entries_[slot.entry - 1u];
    if (entry.length != name.size() || !(keyOf(entry.spelling) == key)) continue;
    if (entry.count < 0xFFFF) ++entry.count;
    return true;
  }
}

void DownloadTable::freeze() {
  std::vector<Slot>().swap(slots_);
}

void DownloadTable::clear() {
  entries_.clear();
  if (!slots_.empty()) std::fill(slots_.begin(), slots_.end(), Slot{});
}

}  // namespace dtw
