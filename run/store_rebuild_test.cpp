// --rebuild-store on boards whose store is gone: the records the listings'
// count lines give, and the nights after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "dos/ascii_case.h"
#include "formats/store_file.h"
#include "run/run.h"
#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// Two slots, the second's listing 2 kept by the slot, a third slot that
// the command line excludes in some cases.
struct RebuildBoard : ::testing::Test {
  // gtest makes a new fixture for each test, so a test may rewrite or remove these files without
  // touching another test's board.
  Board board;
  RebuildBoard() {
    TestSlot first{"C:\\BBS\\CONF\\", {"C:\\BBS\\F1\\"}, -1, {}};
    TestSlot second{"C:\\BBS\\CONF\\", {"C:\\BBS\\F2\\", "C:\\BBS\\F3\\"}, -1, {2}};
    TestSlot third{"C:\\BBS\\CONF\\", {"C:\\BBS\\F4\\"}, -1, {}};
    board.writeConfer({first, second, third});
    board.writeMarkers({{0, stamp(500)}});
    // Only the first count line after an entry gives its record: TWICE.ZIP gets 4, not 99, and the
    // continuation between does no harm. A blank line or a comment line ends the entry, so 50 and
    // 51 belong to no file. ZERO.ZIP's 0 makes no record, and what follows the \x1a is not read,
    // so TAIL.ZIP gets none either.
    board.writeFile("F1\\DIR1.TXT", crlf({
                                        "PKZ204G.EXE  202574  Compressor",
                                        " [DL: 12]",
                                        "ZERO.ZIP  1  shows nothing",
                                        " [DL: 0]",
                                        "TWICE.ZIP  1  two count lines",
                                        "  a continuation",
                                        " [DL: 4]",
                                        " [DL: 99]",
                                        "LONGFILENAME.ZIPX  1  a name cut to 12",
                                        " [DL: 3]",
                                        "NOCOUNT.ZIP  1  no count line",
                                        "",
                                        " [DL: 50]",
                                        ".comment",
                                        " [DL: 51]",
                                        "SAME.ZIP  1  listed twice with one count",
                                        " [DL: 2]",
                                    }) + "\x1aTAIL.ZIP  1\r\n [DL: 70]\r\n");
    // The three entries differ in what they meet: PKZ204G.EXE has a smaller count than in F1,
    // SAME.ZIP an equal one, and BIG.ZIP, met only here, the largest a signed 16-bit number holds.
    board.writeFile("F2\\DIR1.TXT", crlf({
                                        "pkz204g.exe  202574  the same file, fewer",
                                        " [DL: 9]",
                                        "SAME.ZIP  1",
                                        " [DL: 2]",
                                        "BIG.ZIP  1",
                                        " [DL: 32767]",
                                    }));
    // KEPT.ZIP and its 8 must turn up in no rebuilt store, since the second slot keeps this
    // listing out.
    board.writeFile("F3\\DIR2.TXT", "KEPT.ZIP  1\r\n [DL: 8]\r\n");
    board.writeFile("F4\\DIR1.TXT", "EXCL.ZIP  1\r\n [DL: 6]\r\n");
  }
};

TEST_F(RebuildBoard, EachEntryWithACountLineGivesARecordInWalkOrder) {
  const auto markers = board.file("DW-LAST.DAT");
  // The dry run goes first on the same board: had it left a store behind, the real run below would
  // be refused.
  ASSERT_EQ(board.runOnce({"--dry-run", "--rebuild-store", "3"}), 0) << board.host.err;
  EXPECT_FALSE(board.exists("DW-FILE.DAT"));
  EXPECT_FALSE(board.exists("DW-FILE.NEW"));
  EXPECT_NE(board.host.out.find("would rebuild DW-FILE.DAT"), std::string::npos);

  ASSERT_EQ(board.runOnce({"--rebuild-store", "3"}), 0) << board.host.err;
  // A name met twice keeps its first place, spelling and slot number, and its counts are not
  // added: PKZ204G.EXE stays 12 from slot 1, not 21. BIG.ZIP carries 2, the slot where it was
  // first met.
  EXPECT_EQ(board.file("DW-FILE.DAT"), storeFile({{"PKZ204G.EXE", 12, 1},
                                                  {"TWICE.ZIP", 4, 1},
                                                  {"LONGFILENAME", 3, 1},
                                                  {"SAME.ZIP", 2, 1},
                                                  {"BIG.ZIP", 32767, 2}}));
  // The markers must stay as they were: an emptied one would have its node's log counted from the
  // start again, on top of the rebuilt counts.
  EXPECT_EQ(board.file("DW-LAST.DAT"), markers);
  EXPECT_FALSE(board.exists("DW-FILE.NEW"));
  // The total is 12 + 4 + 3 + 2 + 32767 = 32788. Two listings are named because F3 is kept by its
  // slot and F4 is excluded by the 3.
  EXPECT_EQ(board.host.out,
            "rebuilt DW-FILE.DAT from the count lines of 2 listings: 5 records, 32788 "
            "downloads\n"
            "listings disagreed on (the larger count kept): PKZ204G.EXE\n"
            "downloads of files that no listing shows cannot come back: they are not in the new "
            "store\n");
  // SAME.ZIP, with 2 in both listings, is no disagreement and gets no warning.
  EXPECT_EQ(board.host.err,
            "downtallywarden: warning: PKZ204G.EXE shows 12 in C:\\BBS\\F1\\DIR1.txt and 9 in "
            "C:\\BBS\\F2\\DIR1.txt; the larger, 12, is kept\n"
            "downtallywarden: 1 warning\n");
}

TEST_F(RebuildBoard, ALargerCountMetLaterIsKeptAndExclusionsOnlyApplyWhenGiven) {
  // With no slot excluded the walk gives 12, 9 and 20 for this one name, in three spellings.
  board.writeFile("F4\\DIR1.TXT", "Pkz204g.Exe  1\r\n [DL: 20]\r\n");
  ASSERT_EQ(board.runOnce({"--rebuild-store"}), 0) << board.host.err;
  Records records = board.records();
  ASSERT_FALSE(records.empty());
  // The larger count replaces only the number: the record is still first, spelled as in F1 and
  // with slot 1.
  EXPECT_EQ(records.front(), (StoreRecord{"PKZ204G.EXE", 20, 1}));
  // Three lines are two warnings, 12 against 9 and 12 against 20, and the closing line that counts
  // them.
  EXPECT_EQ(std::count(board.host.err.begin(), board.host.err.end(), '\n'), 3) << board.host.err;
  EXPECT_NE(board.host.err.find("12 in C:\\BBS\\F1\\DIR1.txt and 20 in C:\\BBS\\F4\\DIR1.txt"),
            std::string::npos)
      << board.host.err;
}

TEST_F(RebuildBoard, IsRefusedWhereTheStoreIsThere) {
  // An empty store is still a store: its being there is what refuses the rebuild, not its records.
  board.writeStore({});
  const auto before = board.host.files();
  EXPECT_EQ(board.runOnce({"--rebuild-store"}), 1);
  EXPECT_EQ(std::count(board.host.err.begin(), board.host.err.end(), '\n'), 1);
  EXPECT_NE(board.host.err.find("DW-FILE.DAT is there"), std::string::npos) << board.host.err;
  std::map<std::string, std::string> after = board.host.files();
  // The refused run still makes its lock file, which was not there when the files were first
  // noted.
  std::erase_if(after, [](const auto& file) { return file.first.ends_with("DW-FILE.LCK"); });
  EXPECT_TRUE(after == before);
}

// A store without some listing's counts would be refused as "there" by a
// second try: a listing that is there but cannot be read, no listing at
// all, or no CONFER.CFG stops the rebuild before any store is made.
TEST_F(RebuildBoard, StopsBeforeMakingAStoreWithoutSomeListingsCounts) {
  // F1's listing can still be read here, yet its counts alone must not become a store. The code 5
  // comes back as both the exit code and the runtime error.
  board.host.failOn(Op::Open, 1, 5, "F2\\DIR1");
  EXPECT_EQ(board.runOnce({"--rebuild-store"}), 5);
  EXPECT_EQ(board.host.out, "Runtime error 005 at 0061:000D.\r\n");
  EXPECT_TRUE(board.host.err.starts_with("downtallywarden: cannot open C:\\BBS\\F2\\DIR1.txt"))
      << board.host.err;
  EXPECT_FALSE(board.exists("DW-FILE.DAT"));
  // Not one listing there (a drive variable unset): no empty store.
  for (const char* listing : {"F1\\DIR1.TXT", "F2\\DIR1.TXT", "F4\\DIR1.TXT"}) {
    board.host.remove(listing);
  }
  // F3's listing is still on the disk, but a listing its slot keeps does not count as one to
  // rebuild from.
  EXPECT_EQ(board.runOnce({"--rebuild-store"}), 2);
  EXPECT_EQ(board.host.out, "Runtime error 002 at 0061:000E.\r\n");
  EXPECT_NE(board.host.err.find("warning: C:\\BBS\\F4\\DIR1.txt (C:\\BBS\\F4\\DIR1.TXT) is not "
                                "there: " +
                                hostText(ENOENT) + "; no record comes from it\n"),
            std::string::npos)
      << board.host.err;
  EXPECT_FALSE(board.exists("DW-FILE.DAT"));
  board.host.remove("CONFER.CFG");
  EXPECT_EQ(board.runOnce({"--rebuild-store"}), 2);
  // Each of the three stops reports an address of its own, 000D, 000E and 000C, so the two that
  // share code 2 can be told apart.
  EXPECT_EQ(board.host.out, "Runtime error 002 at 0061:000C.\r\n");
  EXPECT_FALSE(board.exists("DW-FILE.DAT"));
}

// A journal beside a lost store holds images of that store: dropped, its
// node's marker not advanced, so that its lines count again.
TEST_F(RebuildBoard, DropsAJournalOfTheLostStore) {
  board.writeStore({{"PKZ204G.EXE", 12}});
  // Stamp 600 lies after the fixture's marker of 500, so the nightly run has this line to count.
  board.writeLog(0, {downloadLine(stamp(600), "PKZ204G.EXE", 1)});
  // The write to the store fails once the journal is made, which leaves the journal behind for the
  // rebuild to find.
  board.host.failOn(Op::Write, 1, 29, "DW-FILE.DAT");
  ASSERT_EQ(board.runOnce(), 29);
  ASSERT_TRUE(board.exists("DW-FILE.JNL"));
  board.host.remove("DW-FILE.DAT");
  ASSERT_EQ(board.runOnce({"--rebuild-store", "3"}), 0) << board.host.err;
  EXPECT_FALSE(board.exists("DW-FILE.JNL"));
  EXPECT_NE(board.host.out.find("dropped DW-FILE.JNL"), std::string::npos);
  ASSERT_EQ(board.runOnce({"3"}), 0) << board.host.err;
  // 12 from the listing and 1 from the log line make 13. A marker advanced from the journal would
  // have left it at 12.
  EXPECT_EQ(board.records().front(), (StoreRecord{"PKZ204G.EXE", 13, 1}));
}

// The bulletin's places as (downloads, name), ties put in name order. A
// rebuilt record is spelled as its listing spells it, a counted one as its
// first download line did: the names are compared as DOS names.
std::vector<std::pair<int, std::string>> bulletinPlaces(const std::string& bulletin) {
  std::vector<std::pair<int, std::string>> places;
  std::size_t at = 0;
  while ((at = bulletin.find(".  ", at)) != std::string::npos) {
    // Stepping over the three characters found puts at on the name and lets the next search move
    // on.
    at += 3;
    std::size_t nameEnd = bulletin.find(' ', at);
    std::string name = bulletin.substr(at, nameEnd - at);
    std::transform(name.begin(), name.end(), name.begin(), dos::upperAscii);
    std::size_t count = bulletin.find_first_not_of(' ', nameEnd);
    // The count is stored negated so that a plain ascending sort puts the most downloaded first: 7
    // of ALPHA.ZIP becomes (-7, "ALPHA.ZIP"). An empty name means the blanks ran on after the
    // mark, and no number need follow there.
    if (!name.empty()) places.emplace_back(-std::stoi(bulletin.substr(count)), name);
  }
  std::sort(places.begin(), places.end());
  return places;
}

// Three nights on two copies of a board; one loses its store and rebuilds
// it; on the fourth night both show the same counts.
TEST(RebuildStore, TheNightAfterARebuildShowsWhatTheBoardThatKeptItsStoreShows) {
  Board kept;
  Board rebuilt;
  TestSlot first{"C:\\BBS\\CONF\\", {"C:\\BBS\\F1\\"}, -1, {}};
  TestSlot second{"C:\\BBS\\CONF\\", {"C:\\BBS\\F2\\"}, -1, {}};
  // gamma.zip is in lower case here and in upper case in its listing, and alpha.zip is listed in
  // both folders, so matching has to ignore case.
  const std::string files[] = {"ALPHA.ZIP", "BETA.ZIP", "gamma.zip", "DELTA.ZIP", "EPS.ZIP"};
  for (Board* board : {&kept, &rebuilt}) {
    board->writeConfer({first, second});
    board->writeFile("F1\\DIR1.TXT",
                     crlf({"ALPHA.ZIP  1  a", "  more of a", "BETA.ZIP  2  b", "GAMMA.ZIP  3  c"}));
    board->writeFile("F2\\DIR1.TXT", crlf({"DELTA.ZIP  4  d", "EPS.ZIP  5  e", "alpha.zip  6"}));
  }
  // The logs grow from night to night and are written whole each time, so the markers have to keep
  // older lines from counting twice.
  std::map<int, std::vector<std::string>> logs;
  // It runs on across the nights, which makes each stamp later than the ones before it.
  int second_ = 100;
  auto night = [&](int n) {
    for (int i = 0; i < 6 + n; ++i) {
      int node = (i * 7 + n) % 3;
      // Night 1 reaches files 0, 1 and 2, night 2 files 1, 2 and 3, night 3 files 2, 3 and 4: all
      // five have downloads before the store is lost.
      const std::string& file = files[static_cast<std::size_t>((i * i + n) % 5)];
      logs[node].push_back(downloadLine(stamp(second_++), file, 1 + i % 2));
    }
    for (Board* board : {&kept, &rebuilt}) {
      for (const auto& [node, lines] : logs) board->writeLog(node, lines);
      ASSERT_EQ(board->runOnce(), 0) << board->host.err;
    }
  };
  for (int n = 1; n <= 3; ++n) night(n);
  // By now three nights have written count lines into the listings, and these are all the rebuild
  // has to go by.
  rebuilt.host.remove("DW-FILE.DAT");
  ASSERT_EQ(rebuilt.runOnce({"--rebuild-store"}), 0) << rebuilt.host.err;
  night(4);
  EXPECT_EQ(rebuilt.file("F1\\DIR1.TXT"), kept.file("F1\\DIR1.TXT"));
  EXPECT_EQ(rebuilt.file("F2\\DIR1.TXT"), kept.file("F2\\DIR1.TXT"));
  // Without this check the two comparisons above would also pass if no count line had been written
  // at all.
  EXPECT_NE(kept.file("F2\\DIR1.TXT").find(" [DL: "), std::string::npos);
  std::vector<std::pair<int, std::string>> places = bulletinPlaces(kept.file("TOPDOWNS.ASC"));
  EXPECT_EQ(places.size(), 5u);
  EXPECT_EQ(bulletinPlaces(rebuilt.file("TOPDOWNS.ASC")), places);
}

}  // namespace
}  // namespace dtw
