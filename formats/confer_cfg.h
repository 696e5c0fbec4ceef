// CONFER.CFG: the board's own file, no header, one 718-byte record per
// conference slot (slot k is record k - 1). Only the fields below are read;
// every other byte (0-16, 688-691, 702-717, keep flag 0) is the board's and
// is never interpreted. Strings are short strings: a length byte, then the
// characters (those beyond the length carry no meaning).
//
// A damaged record still reads: a path's length byte above 66 is read as
// 66, a listing count above 9 as 9. A record cut short by the end of the
// file, or beyond it, is a slot the board never configured. The program
// reads the file through recordfiles/confer_cfg_io.h alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dtw {

inline constexpr const char* kConferFileName = "CONFER.CFG";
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
// 1 byte: how many listing directories are in use, 1..count are looked at.
inline constexpr std::size_t kSlotListingCount = 687;
// 1 byte per listing: keep flag j at 692 + j (1..9); non-zero leaves
// listing j alone.
inline constexpr std::size_t kSlotKeepFlags = 692;
inline constexpr int kMaxListings = 9;

using ConferenceSlot = std::array<std::uint8_t, kConferenceSlotSize>;

// Path j (0..9).
std::string_view slotPath(const ConferenceSlot& slot, int j);

// A count above 9 is read as 9: a tenth directory would lie over the count
// byte itself.
int slotListingCount(const ConferenceSlot& slot);

// Whether listing j (1..9) is to be left alone.
bool slotKeepsListing(const ConferenceSlot& slot, int j);

// Writing a slot, for the tools and tests that make a board: each sets one
// field and leaves every other byte as it was. A path is cut to 66
// characters; a caller that must refuse a longer one checks
// kSlotPathCapacity first.
void setSlotPath(ConferenceSlot& slot, int j, std::string_view path);
void setSlotListingCount(ConferenceSlot& slot, std::uint8_t count);
void setSlotKeepsListing(ConferenceSlot& slot, int j, bool keep);

}  // namespace dtw
