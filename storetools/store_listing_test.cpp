/*
 * Tests the order and both output forms on records built in memory, comparing whole output strings
 * so that a change in padding, quoting or line ends shows up. listStore, which needs files and a
 * console, is not called here.
 */
#include "storetools/store_listing.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

// Takes name, count and conference as plain values; the casts narrow them, so counts must fit 16
// signed bits and conferences 0 to 255.
std::vector<DownloadRecord> storeOf(
    std::initializer_list<std::tuple<std::string, int, int>> records) {
  std::vector<DownloadRecord> out;
  for (const auto& [name, downloads, conference] : records) {
    out.push_back(makeDownloadRecord(name, static_cast<std::int16_t>(downloads),
                                     static_cast<std::uint8_t>(conference)));
  }
  return out;
}

// The bulletin's order: counts descending, the earlier record first among
// equal ones, every record of 0 or fewer after all others in store order.
TEST(BulletinOrder, CountsDescendingTiesAndNonPositiveInStoreOrder) {
  struct Case {
    const char* what;
    std::vector<DownloadRecord> records;
    std::vector<std::size_t> order;
  };
  // In the last case 32767 and 2 lead as records 4 and 2, then 0, -3 and 0 follow as 0, 1 and 3:
  // the -3 is not sorted below the later 0.
  const Case cases[] = {
      {"empty store", {}, {}},
      {"descending", storeOf({{"A", 1, 1}, {"B", 9, 1}, {"C", 5, 1}}), {1, 2, 0}},
      {"ties keep store order", storeOf({{"A", 5, 1}, {"B", 7, 1}, {"C", 5, 1}}), {1, 0, 2}},
      {"zero and negative last, in store order",
       storeOf({{"Z", 0, 1}, {"N", -3, 1}, {"A", 2, 1}, {"Y", 0, 1}, {"B", 32767, 1}}),
       {4, 2, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bulletinOrder(c.records), c.order);
  }
}

TEST(StoreList, TextColumnsNamesAsUtf8AndControlBytesInCaretForm) {
  const auto records = storeOf({{"PKZ204G.EXE", 12, 3},
                                {"\x84"
                                 "BER.ZIP",
                                 40, 200},
                                {"BAD\x1b[2J", 0, 1},
                                {"NEG.ZIP", -2, 7}});
  // Byte 0x84 becomes the two bytes C3 A4 but fills one column, so that name is 8 wide and gets 6
  // spaces. The escape byte 0x1B becomes ^[ and counts as two.
  EXPECT_EQ(listText(records),
            "1      40  \xC3\xA4"
            "BER.ZIP      200\n"
            "2      12  PKZ204G.EXE   3\n"
            "3       0  BAD^[[2J      1\n"
            "4      -2  NEG.ZIP       7\n");
}

TEST(StoreList, CsvHasItsHeaderCrLfRowsAndQuotesWhatNeedsIt) {
  const auto records = storeOf({{"A,B.ZIP", 3, 1}, {"Q\"T.ZIP", 5, 2}, {"PLAIN.ZIP", 5, 9}});
  // The two counts of 5 keep store order, and the quote inside Q"T.ZIP is doubled within the
  // quoted field.
  EXPECT_EQ(listCsv(records),
            "rank,downloads,name,conference\r\n"
            "1,5,\"Q\"\"T.ZIP\",2\r\n"
            "2,5,PLAIN.ZIP,9\r\n"
            "3,3,\"A,B.ZIP\",1\r\n");
  EXPECT_EQ(listCsv({}), "rank,downloads,name,conference\r\n");
}

}  // namespace
}  // namespace dtw
