#include "counting/download_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dtw {
namespace {

struct Counted {
  std::string name;
  int conference;
  int count;
  bool operator==(const Counted&) const = default;
};

std::vector<Counted> countedIn(const DownloadTable& table) {
  std::vector<Counted> counted;
  for (const DownloadTable::Entry& entry : table.entries()) {
    counted.push_back({std::string(entry.name()), entry.conference, entry.count});
  }
  return counted;
}

// A name is one name in every spelling of its ASCII letters, kept as first
// met, with the conference of its first download; bytes above 0x7F and
// every other character are the name's as they stand.
TEST(DownloadTable, KeepsEachNameOnceInTheOrderMet) {
  DownloadTable table;
  for (auto [name, conference] :
       std::vector<std::pair<std::string, int>>{{"pkz.zip", 1},
                                                {"TETRIS.ZIP", 2},
                                                {"PKZ.ZIP", 3},
                                                {"Pkz.Zip", 1},
                                                {"\x81"
                                                 "BER.ZIP",
                                                 4},
                                                {"\x9a"
                                                 "BER.ZIP",
                                                 4},
                                                {"LONGERNAME.ZIPX", 5},  // cut to 12 characters
                                                {"LONGERNAME.Z", 6},
                                                {"tetris.zip", 9}}) {
    ASSERT_TRUE(table.add(name, static_cast<std::uint8_t>(conference)));
  }
  EXPECT_EQ(countedIn(table), (std::vector<Counted>{{"pkz.zip", 1, 3},
                                                    {"TETRIS.ZIP", 2, 2},
                                                    {"\x81"
                                                     "BER.ZIP",
                                                     4, 1},
                                                    {"\x9a"
                                                     "BER.ZIP",
                                                     4, 1},
                                                    {"LONGERNAME.Z", 5, 2}}));
}

// A full table refuses only a name new to it; a count holds at 65535.
TEST(DownloadTable, FullTableTakesNoNewNameAndACountHolds) {
  DownloadTable table;
  for (std::size_t i = 0; i < DownloadTable::kNames; ++i) {
    ASSERT_TRUE(table.add("F" + std::to_string(i) + ".ZIP", 1)) << i;
  }
  EXPECT_FALSE(table.add("NEW.ZIP", 1));
  for (int i = 0; i < 70000; ++i) ASSERT_TRUE(table.add("f7.zip", 2));
  EXPECT_EQ(table.entries().size(), DownloadTable::kNames);
  EXPECT_EQ(table.entries()[7].count, 0xFFFF);
  EXPECT_EQ(table.entries()[7].name(), "F7.ZIP");

  table.clear();
  EXPECT_TRUE(table.entries().empty());
  ASSERT_TRUE(table.add("NEW.ZIP", 3));
  ASSERT_TRUE(table.add("f7.zip", 2));
  EXPECT_EQ(countedIn(table), (std::vector<Counted>{{"NEW.ZIP", 3, 1}, {"f7.zip", 2, 1}}));
}

}  // namespace
}  // namespace dtw
