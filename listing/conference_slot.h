// CONFER.CFG: the board's own file, no header, one 718-byte record per
// conference slot (slot k is record k - 1). Only the fields below are read;
// every other byte is the board's and is never interpreted. Strings are
// short strings: a length byte, then the characters (those beyond the
// length carry no meaning).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dtw {

// The board has this many slots, 1..200.
inline constexpr int kSlotCount = 200;

inline constexpr std::size_t kConferenceSlotSize = 718;
// Ten 67-byte short strings of capacity 66 from offset 17 on: element 0 is
// path 0, whose length alone says whether the slot is in use (empty: not);
// element j (1..9) is listing directory j, ending in a backslash since the
// listing's file name is appended to it directly (empty: no listing).
inline constexpr std::size_t kSlotPaths = 17;
inline constexpr std::size_t kSlotPathSize = 67;
inline constexpr std::size_t kSlotPathCapacity = 66;
inline constexpr std::size_t kSlotListingCount = 687;  // 1 byte: listing directories in use, 0..9
inline constexpr std::size_t kSlotKeepFlags =
    692;  // keep flag j at 692 + j: non-zero leaves listing j alone
inline constexpr int kMaxListings = 9;

using ConferenceSlot = std::array<std::uint8_t, kConferenceSlotSize>;

// Path j (0..9). A damaged length byte above 66 is read as 66: the field
// holds no more.
inline std::string_view slotPath(const ConferenceSlot& slot, int j) {
  std::size_t field = kSlotPaths + kSlotPathSize * static_cast<std::size_t>(j);
  std::size_t length = std::min<std::size_t>(slot[field], kSlotPathCapacity);
  return {reinterpret_cast<const char*>(slot.data() + field + 1), length};
}

// A count above 9 is read as 9: a tenth directory would lie over the count
// byte itself.
inline int slotListingCount(const ConferenceSlot& slot) {
  return std::min<int>(slot[kSlotListingCount], kMaxListings);
}

// Whether listing j (1..9) is to be left alone.
inline bool slotKeepsListing(const ConferenceSlot& slot, int j) {
  return slot[kSlotKeepFlags + static_cast<std::size_t>(j)] != 0;
}

}  // namespace dtw
