/*
 * Reads and sets single fields of one conference slot in memory, at fixed offsets. Paths go
 * through the byte cursor, which bounds their length; counts and flags are plain bytes.
 */
#include "formats/confer_cfg.h"

#include "formats/byte_cursor.h"

namespace dtw {
namespace {

// Path 9 starts at 17 + 9 * 67 = 620 and ends at 686, just before the listing count at 687.
std::size_t pathField(int j) {
  return kSlotPaths + kSlotPathSize * static_cast<std::size_t>(j);
}

std::size_t keepFlag(int j) {
  return kSlotKeepFlags + static_cast<std::size_t>(j);
}

}  // namespace

std::string_view slotPath(const ConferenceSlot& slot, int j) {
  ByteReader reader{slot, pathField(j)};
  return readShortString(reader, kSlotPathCapacity);
}

int slotListingCount(const ConferenceSlot& slot) {
  return std::min<int>(slot[kSlotListingCount], kMaxListings);
}

bool slotKeepsListing(const ConferenceSlot& slot, int j) {
  return slot[keepFlag(j)] != 0;
}

void setSlotPath(ConferenceSlot& slot, int j, std::string_view path) {
  ByteWriter writer{slot, pathField(j)};
  writeShortString(writer, path, kSlotPathCapacity);
}

void setSlotListingCount(ConferenceSlot& slot, std::uint8_t count) {
  slot[kSlotListingCount] = count;
}

void setSlotKeepsListing(ConferenceSlot& slot, int j, bool keep) {
  slot[keepFlag(j)] = keep ? 1 : 0;
}

}  // namespace dtw
