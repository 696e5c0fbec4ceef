#include "run/run.h"

#include <gtest/gtest.h>

#include "formats/store_file.h"
#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

TEST(HomeDirectory, GetsOneSeparatorAtTheEnd) {
  EXPECT_EQ(homeDirectoryFrom("C:\\BBS"), "C:\\BBS\\");
  EXPECT_EQ(homeDirectoryFrom("C:\\BBS\\"), "C:\\BBS\\");
  EXPECT_EQ(homeDirectoryFrom("/srv/bbs/"), "/srv/bbs/");
  EXPECT_EQ(homeDirectoryFrom(""), "");
  std::string longRoot = "/" + std::string(300, 'b');
  EXPECT_EQ(homeDirectoryFrom(longRoot), longRoot + "\\");  // never cut
}

TEST(Exclusions, SlotsFromArguments) {
  ExclusionTable table;
  EXPECT_TRUE(fillExclusions(table, {"3", "17", "3", "$C8", "257"}).empty());
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    bool expected = slot == 1 || slot == 3 || slot == 17 || slot == 200;
    EXPECT_EQ(table.isExcluded(slot), expected) << slot;
  }
  EXPECT_EQ(fillExclusions(table, {"0", "abc", "201", "256", "5"}),
            (std::vector<std::string>{"0", "abc", "201", "256"}));
  EXPECT_TRUE(table.isExcluded(5));
  EXPECT_FALSE(table.isExcluded(3));  // a new table each time
}

struct WholeRun : ::testing::Test {
  Board board;
  MemoryPlatform& host = board.host;
  std::string row(int number) { return board.screenRow(number); }
};

TEST_F(WholeRun, AnEmptyFolderCountsNothingAndEndsNormally) {
  EXPECT_EQ(board.runOnce(), 0);
  EXPECT_EQ(row(1), " DOWNTALLYWARDEN V0.2");
  EXPECT_EQ(row(2), std::string(40, '-'));
  EXPECT_EQ(row(8).substr(0, 17), " 0 Files counted.");
  EXPECT_FALSE(board.exists("DW-FILE.DAT"));
  EXPECT_NE(host.out.find("\nWriting Bulletin: TOPDOWNS.ASC\n"), std::string::npos);
  EXPECT_NE(board.file("TOPDOWNS.ASC").find("0 Files downloaded at 0 transfers.\r\n"),
            std::string::npos);
}

TEST_F(WholeRun, AnExistingStoreIsCounted) {
  Records records;
  for (int i = 0; i < 57; ++i) records.push_back({"F" + std::to_string(i) + ".ZIP", 1});
  board.writeStore(records);
  const std::string store = board.file("DW-FILE.DAT");
  EXPECT_EQ(board.runOnce(), 0);
  EXPECT_EQ(row(8).substr(0, 18), " 57 Files counted.");
  EXPECT_EQ(board.file("DW-FILE.DAT"), store);
  EXPECT_NE(
      board.file("TOPDOWNS.ASC").find("                 57 Files downloaded at 57 transfers.\r\n"),
      std::string::npos);
}

TEST_F(WholeRun, ADirectoryInPlaceOfTheStoreStopsWithCode5) {
  board.writeFile("DW-FILE.DAT\\keep", "x");  // a directory where the store goes
  EXPECT_EQ(board.runOnce(), 5);
  EXPECT_NE(host.out.find("\nRuntime error 005 at "), std::string::npos);
  EXPECT_NE(host.err.find("DW-FILE.DAT"), std::string::npos);
  EXPECT_EQ(board.file("DW-FILE.DAT\\keep"), "x");
}

TEST_F(WholeRun, HelpAndVersionTouchNothing) {
  EXPECT_EQ(board.runOnce({"--help"}), 0);
  EXPECT_NE(host.out.find("Usage: downtallywarden"), std::string::npos);
  host.out.clear();
  EXPECT_EQ(board.runOnce({"3 /?"}), 0);  // split as DOS splits a command line
  EXPECT_NE(host.out.find("Usage: downtallywarden"), std::string::npos);
  host.out.clear();
  EXPECT_EQ(board.runOnce({"--version"}), 0);
  EXPECT_EQ(host.out, "DOWNTALLYWARDEN V0.2\n");
  EXPECT_TRUE(host.opTexts().empty());
  EXPECT_TRUE(host.namesIn(kHome).empty());
}

TEST_F(WholeRun, ArgumentsThatNameNoSlotAreWarnedAbout) {
  EXPECT_EQ(board.runOnce({"7", "nine"}), 0);
  EXPECT_EQ(host.err,
            "downtallywarden: warning: 'nine' is not a conference slot number 1-200; ignored\n");
}

}  // namespace
}  // namespace dtw
