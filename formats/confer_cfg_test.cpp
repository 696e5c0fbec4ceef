#include "formats/confer_cfg.h"

#include <gtest/gtest.h>

#include <string>

namespace dtw {
namespace {

// The offsets every board's CONFER.CFG has them at: a slot built through
// the setters has its fields exactly there, and nothing else touched.
TEST(ConferCfg, FieldsStandAtTheBoardsOffsets) {
  ConferenceSlot slot;
  slot.fill(0xA5);
  setSlotPath(slot, 0, "C:\\BBS\\");
  setSlotPath(slot, 9, "D:\\UP\\");
  setSlotListingCount(slot, 9);
  setSlotKeepsListing(slot, 1, true);
  setSlotKeepsListing(slot, 9, false);

  EXPECT_EQ(slot[17], 7);
  EXPECT_EQ(slot[18], 'C');
  EXPECT_EQ(slot[17 + 9 * 67], 6);
  EXPECT_EQ(slot[17 + 9 * 67 + 1], 'D');
  EXPECT_EQ(slot[687], 9);
  EXPECT_EQ(slot[693], 1);
  EXPECT_EQ(slot[701], 0);
  int changed = 0;
  for (std::uint8_t byte : slot) changed += byte != 0xA5;
  EXPECT_EQ(changed, (1 + 7) + (1 + 6) + 1 + 2);

  EXPECT_EQ(slotPath(slot, 0), "C:\\BBS\\");
  EXPECT_EQ(slotPath(slot, 9), "D:\\UP\\");
  EXPECT_EQ(slotListingCount(slot), 9);
  EXPECT_TRUE(slotKeepsListing(slot, 1));
  EXPECT_FALSE(slotKeepsListing(slot, 9));
  EXPECT_TRUE(slotKeepsListing(slot, 2));  // filler is non-zero
}

TEST(ConferCfg, DamagedLengthsReadAsTheFieldsHoldNoMore) {
  ConferenceSlot slot{};
  const std::string longest(80, 'P');
  setSlotPath(slot, 1, longest);  // cut to 66
  EXPECT_EQ(slot[17 + 67], 66);
  EXPECT_EQ(slotPath(slot, 1), longest.substr(0, 66));
  EXPECT_EQ(slot[17 + 2 * 67], 0);  // path 2's length byte untouched

  slot[17 + 67] = 0xFF;
  EXPECT_EQ(slotPath(slot, 1).size(), 66u);
  setSlotListingCount(slot, 10);  // a tenth directory would lie over the count
  EXPECT_EQ(slotListingCount(slot), 9);
  setSlotListingCount(slot, 0);
  EXPECT_EQ(slotListingCount(slot), 0);
}

}  // namespace
}  // namespace dtw
