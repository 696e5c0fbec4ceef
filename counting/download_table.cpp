#include "counting/download_table.h"

#include <algorithm>
#include <cstring>

namespace dtw {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// FNV-1a over the name in upper case.
std::uint32_t hashOf(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<std::uint8_t>(upper(c));
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

DownloadTable::DownloadTable() : slots_(kSlots) {
  entries_.reserve(kNames);
}

bool DownloadTable::add(std::string_view name, std::uint8_t conference) {
  if (name.size() > kNameCapacity) name = name.substr(0, kNameCapacity);
  std::uint32_t hash = hashOf(name);
  auto tag = static_cast<std::uint16_t>(hash >> 16);
  for (std::size_t at = hash & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
    Slot& slot = slots_[at];
    if (slot.entry == 0) {
      if (entries_.size() == kNames) return false;
      Entry entry;
      std::memcpy(entry.spelling.data(), name.data(), name.size());
      entry.length = static_cast<std::uint8_t>(name.size());
      entry.conference = conference;
      entry.count = 1;
      entries_.push_back(entry);
      slot = {static_cast<std::uint16_t>(entries_.size()), tag};
      return true;
    }
    if (slot.tag != tag) continue;
    Entry& entry = entries_[slot.entry - 1u];
    if (!sameName(entry.name(), name)) continue;
    if (entry.count < 0xFFFF) ++entry.count;
    return true;
  }
}

void DownloadTable::clear() {
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot{});
}

}  // namespace dtw
