// The store tools as a sysop runs them: the command line, the locks, the
// bytes of the files each changes, and what a dry run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "run/run.h"
#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// Every file but the lock files, which every run (a dry run too) makes.
std::map<std::string, std::string> filesBesideLocks(const MemoryPlatform& host) {
  std::map<std::string, std::string> files = host.files();
  std::erase_if(files, [](const auto& file) { return file.first.ends_with("DW-FILE.LCK"); });
  return files;
}

struct StoreCase {
  const char* what;
  std::optional<std::string> store;  // DW-FILE.DAT's bytes; nothing: none
  std::vector<std::string> arguments;
  std::optional<std::string> after;  // nothing: left as it was
  std::string out;                   // a line the tool writes on stdout
  std::string err;                   // a line on stderr, or "" for none at all
};

// Each case twice: the dry run leaves every byte, the tool then makes the
// store expected, through DW-FILE.NEW, and leaves no DW-FILE.NEW behind.
void runStoreCases(std::span<const StoreCase> cases) {
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    if (c.store) board.writeFile("DW-FILE.DAT", *c.store);
    const auto before = filesBesideLocks(board.host);
    std::vector<std::string> dry = c.arguments;
    dry.insert(dry.begin(), "--dry-run");
    EXPECT_EQ(board.runOnce(dry), 0) << board.host.err;
    EXPECT_TRUE(filesBesideLocks(board.host) == before) << "the dry run wrote";
    EXPECT_EQ(board.runOnce(c.arguments), 0) << board.host.err;
    EXPECT_EQ(board.host.find("DW-FILE.DAT") != nullptr, c.store || c.after);
    EXPECT_EQ(board.file("DW-FILE.DAT"), c.after.value_or(c.store.value_or("")));
    EXPECT_FALSE(board.exists("DW-FILE.NEW"));
    EXPECT_EQ(board.host.replacements(), c.after ? 1 : 0);
    EXPECT_NE(board.host.out.find(c.out), std::string::npos) << board.host.out;
    if (c.err.empty()) {
      EXPECT_EQ(board.host.err, "");
    } else {
      EXPECT_NE(board.host.err.find(c.err), std::string::npos) << board.host.err;
    }
    EXPECT_EQ(board.host.out.find("DOWNTALLYWARDEN"), std::string::npos) << "a screen was shown";
  }
}

TEST(StoreToolForget, RemovesEverySpellingOfTheNamesAndWritesTheStoreAnew) {
  const StoreCase cases[] = {
      {"split spellings of one name",
       storeFile({{"file.zip", 2}, {"KEEP.ZIP", 4, 3}, {"FILE.ZIP", 3}}),
       {"--forget", "File.Zip"},
       storeFile({{"KEEP.ZIP", 4, 3}}),
       "forgot file.zip (2 downloads)\nforgot FILE.ZIP (3 downloads)\n",
       ""},
      {"a partial last record is not written again",
       storeFile({{"A.ZIP", 1}, {"B.ZIP", 2}}) + "xyz",
       {"--forget", "A.ZIP"},
       storeFile({{"B.ZIP", 2}}),
       "DW-FILE.DAT written anew: 1 record\n",
       "ends in a partial record of 3 bytes"},
      {"zero and negative counts, several names, one unknown",
       storeFile({{"Z.ZIP", 0}, {"N.ZIP", -3}, {"A.ZIP", 1}}),
       {"--forget", "n.zip", "NOPE.ZIP", "Z.ZIP"},
       storeFile({{"A.ZIP", 1}}),
       "forgot Z.ZIP (0 downloads)\nforgot N.ZIP (-3 downloads)\n",
       "warning: no record of NOPE.ZIP in DW-FILE.DAT; nothing to forget"},
      {"the last record forgotten: an empty store",
       storeFile({{"A.ZIP", 1}}),
       {"--forget", "A.ZIP"},
       std::string(),
       "DW-FILE.DAT written anew: 0 records\n",
       ""},
      {"an empty store",
       storeFile({}),
       {"--forget", "A.ZIP"},
       std::nullopt,
       "nothing to forget",
       "no record of A.ZIP"},
      {"no store: none is made",
       std::nullopt,
       {"--forget", "A.ZIP"},
       std::nullopt,
       "nothing to forget",
       "no record of A.ZIP"},
  };
  runStoreCases(cases);
}

TEST(StoreToolRename, TheRecordTakesTheNewNameAndAnExistingOneIsMergedIn) {
  const StoreCase cases[] = {
      {"a plain rename keeps the place and the conference",
       storeFile({{"A.ZIP", 3}, {"OLD.ZIP", 5, 4}}),
       {"--rename", "old.zip", "NEW.ZIP"},
       storeFile({{"A.ZIP", 3}, {"NEW.ZIP", 5, 4}}),
       "renamed old.zip to NEW.ZIP: 5 downloads\n",
       ""},
      {"NEW has a record later: OLD's place, the sum",
       storeFile({{"OLD.ZIP", 5, 2}, {"B.ZIP", 1}, {"new.zip", 7, 3}}),
       {"--rename", "OLD.ZIP", "NEW.ZIP"},
       storeFile({{"NEW.ZIP", 12, 2}, {"B.ZIP", 1}}),
       "renamed OLD.ZIP to NEW.ZIP, 2 records made one: 12 downloads\n",
       ""},
      {"split spellings and a partial last record",
       storeFile({{"b.zip", 1}, {"old.zip", 2}, {"OLD.ZIP", -1}}) + "\x05",
       {"--rename", "OLD.ZIP", "B.ZIP"},
       storeFile({{"B.ZIP", 2}}),
       "3 records made one: 2 downloads",
       "partial record of 1 bytes"},
      {"no record of OLD",
       storeFile({{"NEW.ZIP", 2}}),
       {"--rename", "OLD.ZIP", "X.ZIP"},
       std::nullopt,
       "",
       "warning: no record of OLD.ZIP in DW-FILE.DAT; nothing to rename"},
  };
  runStoreCases(cases);
}

// A mistake on the command line: one line, exit 1, not a file looked at.
TEST(StoreToolUsage, AMistakeIsOneLineAndExitOne) {
  const std::vector<std::vector<std::string>> lines = {
      {"--csv"},
      {"--list", "--forget", "A.ZIP"},
      {"--forget"},
      {"--list", "3"},
      {"--rename", "A.ZIP"},
      {"--rename", "A.ZIP", "THIRTEEN.ZIPX"},
      {"--rename", "A.ZIP", "B\x01.ZIP"},
      {"--rename", "A.ZIP", "B.ZIP", "C.ZIP"},
      {"--reset-node"},
      {"--reset-node", "10"},
      {"--reset-node", "x"},
      {"--rebuild-store", "--rebuild-store"},
      {"-n", "--diff", "--list"},
  };
  for (const auto& arguments : lines) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    Board board;
    board.writeStore({{"A.ZIP", 1}});
    const auto before = board.host.files();
    EXPECT_EQ(board.runOnce(arguments), 1);
    EXPECT_EQ(std::count(board.host.err.begin(), board.host.err.end(), '\n'), 1) << board.host.err;
    EXPECT_TRUE(board.host.err.starts_with("downtallywarden: ")) << board.host.err;
    EXPECT_EQ(board.host.out, "");
    EXPECT_TRUE(board.host.operations.empty());
    EXPECT_TRUE(board.host.files() == before);
  }
}

TEST(StoreToolList, EveryRecordInTheBulletinsOrderAsTextOrCsv) {
  Board board;
  board.writeFile("DW-FILE.DAT", storeFile({{"zero.zip", 0, 2},
                                            {"A,B.ZIP", 7, 1},
                                            {"neg.zip", -1, 3},
                                            {"\x84"
                                             "BER.ZIP",
                                             9, 200},
                                            {"TIE.ZIP", 7, 5}}) +
                                     "par");
  const auto before = filesBesideLocks(board.host);
  ASSERT_EQ(board.runOnce({"-l"}), 0);
  const std::string text =
      "1       9  \xC3\xA4"
      "BER.ZIP      200\n"
      "2       7  A,B.ZIP       1\n"
      "3       7  TIE.ZIP       5\n"
      "4       0  zero.zip      2\n"
      "5      -1  neg.zip       3\n";
  EXPECT_EQ(board.host.out, text);
  EXPECT_NE(board.host.err.find("partial record of 3 bytes"), std::string::npos);
  ASSERT_EQ(board.runOnce({"--list", "--csv", "--dry-run"}), 0);
  EXPECT_EQ(board.host.out,
            "rank,downloads,name,conference\r\n"
            "1,9,\xC3\xA4"
            "BER.ZIP,200\r\n"
            "2,7,\"A,B.ZIP\",1\r\n"
            "3,7,TIE.ZIP,5\r\n"
            "4,0,zero.zip,2\r\n"
            "5,-1,neg.zip,3\r\n");
  EXPECT_TRUE(filesBesideLocks(board.host) == before);
  // Only the store is read: no log, no listing, no bulletin.
  for (const Operation& op : board.host.operations) {
    if (op.op == Op::Open) {
      EXPECT_EQ(op.name, "DW-FILE.DAT") << op.text;
    }
  }
}

TEST(StoreToolList, WaitsForANightlyRunThatHoldsTheLock) {
  Board board;
  board.writeStore({{"A.ZIP", 1}});
  board.host.lockHeldUntil(board.host.now() + 5'000);
  ASSERT_EQ(board.runOnce({"--list"}), 0);
  EXPECT_GE(board.host.millisSlept, 5'000u);
  EXPECT_NE(board.host.err.find("another run holds DW-FILE.LCK"), std::string::npos);
  EXPECT_EQ(board.host.out, "1       1  A.ZIP         1\n");
}

// A failure writing the new store: the run's report and DOS code, the old
// store as it was.
TEST(StoreToolForget, AFailedWriteStopsWithTheRunsReportAndKeepsTheOldStore) {
  Board board;
  board.writeStore({{"A.ZIP", 1}, {"B.ZIP", 2}});
  const std::string old = board.file("DW-FILE.DAT");
  board.host.failOn(Op::Write, 1, 39, "DW-FILE.NEW");
  EXPECT_EQ(board.runOnce({"--forget", "A.ZIP"}), 39);
  EXPECT_EQ(board.host.out, "Runtime error 039 at 0061:0002.\r\n");
  EXPECT_TRUE(board.host.err.starts_with("downtallywarden: cannot write DW-FILE.NEW"))
      << board.host.err;
  EXPECT_EQ(board.file("DW-FILE.DAT"), old);
}

// A commit a stop left in the journal is completed before the store is
// changed, as a run would: its counts are not lost under the new store.
TEST(StoreToolForget, CompletesAnInterruptedCommitFirst) {
  Board board;
  board.writeStore({{"A.ZIP", 1}});
  board.writeLog(0, {downloadLine(stamp(100), "B.ZIP", 1), downloadLine(stamp(101), "A.ZIP", 1)});
  board.host.failOn(Op::Write, 1, 29, "DW-FILE.DAT");
  ASSERT_EQ(board.runOnce(), 29);
  ASSERT_TRUE(board.exists("DW-FILE.JNL"));
  ASSERT_EQ(board.runOnce({"--forget", "B.ZIP"}), 0) << board.host.err;
  EXPECT_FALSE(board.exists("DW-FILE.JNL"));
  EXPECT_EQ(board.records(), (Records{{"A.ZIP", 2}}));
  EXPECT_EQ(board.marker(0), stamp(101));
}

TEST(StoreToolResetNode, EmptiesTheNodesRecordsAndKeepsEveryOtherByte) {
  Board board;
  board.writeMarkers({{0, stamp(10)}, {1, stamp(20)}, {3, stamp(30)}});
  const std::string old = board.file("DW-LAST.DAT");
  const std::vector<std::string> arguments = {"--reset-node", "3", "--reset-node", "1",
                                              "--reset-node", "2", "--reset-node", "3"};
  std::vector<std::string> dry = arguments;
  dry.push_back("-n");
  ASSERT_EQ(board.runOnce(dry), 0);
  EXPECT_EQ(board.file("DW-LAST.DAT"), old);
  EXPECT_NE(board.host.out.find("nothing was written"), std::string::npos);
  ASSERT_EQ(board.runOnce(arguments), 0) << board.host.err;
  std::string expected = old;
  std::fill_n(expected.begin() + 256, 256, '\0');
  std::fill_n(expected.begin() + 3 * 256, 256, '\0');
  EXPECT_EQ(board.file("DW-LAST.DAT"), expected);
  EXPECT_EQ(board.host.out, "node 3: record emptied (marker '" + stamp(30) +
                                "'); its log is counted from its start on the next run\n"
                                "node 1: record emptied (marker '" +
                                stamp(20) +
                                "'); its log is counted from its start on the next run\n"
                                "node 2: its record is empty already\n"
                                "DW-LAST.DAT written anew\n");
  EXPECT_FALSE(board.exists("DW-LAST.NEW"));

  // Nothing left to empty: nothing written.
  ASSERT_EQ(board.runOnce({"--reset-node", "1"}), 0);
  EXPECT_EQ(board.host.replacements(), 0);
  // A file too short for the node is damaged: code 100, nothing written.
  board.writeFile("DW-LAST.DAT", old.substr(0, 5 * 256));
  EXPECT_EQ(board.runOnce({"--reset-node", "7"}), 100);
  EXPECT_EQ(board.host.out, "Runtime error 100 at 0061:000A.\r\n");
  EXPECT_EQ(board.file("DW-LAST.DAT"), old.substr(0, 5 * 256));
  // No marker file: every log counts from its start anyway.
  board.host.remove("DW-LAST.DAT");
  ASSERT_EQ(board.runOnce({"--reset-node", "0"}), 0);
  EXPECT_FALSE(board.exists("DW-LAST.DAT"));
}

// The next night after a reset counts the node's whole log.
TEST(StoreToolResetNode, TheNextRunCountsTheLogFromItsStart) {
  Board board;
  board.writeLog(2, {downloadLine(stamp(100), "A.ZIP", 1)});
  ASSERT_EQ(board.runOnce(), 0);
  ASSERT_EQ(board.runOnce({"--reset-node", "2"}), 0);
  ASSERT_EQ(board.runOnce(), 0);
  EXPECT_EQ(board.records(), (Records{{"A.ZIP", 2}}));
}

// Without a store, --list says whether nothing was counted here yet or the
// store was lost: the marker file says some node's log was counted.
TEST(StoreToolList, TellsALostStoreFromOneNeverMade) {
  const std::string never = "DW-FILE.DAT is not there: nothing has been counted in this directory";
  const std::string lost =
      "DW-FILE.DAT is not there, while DW-LAST.DAT says the node logs were counted here: the "
      "store is lost";
  for (bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "a marker with a stamp" : "empty markers");
    Board board;
    board.writeMarkers(counted ? std::map<int, std::string>{{2, stamp(10)}}
                               : std::map<int, std::string>{});
    EXPECT_EQ(board.runOnce({"--list"}), 0);
    EXPECT_EQ(board.host.out, "");
    EXPECT_NE(board.host.err.find(counted ? lost : never), std::string::npos) << board.host.err;
    EXPECT_EQ(board.host.err.find(counted ? never : lost), std::string::npos) << board.host.err;
  }
}

// A dry run of a tool that changes a file meets what the host refuses
// where the tool itself would: in a working folder the run's user cannot
// write, or on a full disk, both stop at the same site with the same code.
TEST(StoreToolDryRun, StopsWhereTheToolStops) {
  struct Refusal {
    const char* what;
    void (*refuse)(MemoryPlatform&);
    int code;
  };
  const Refusal refusals[] = {
      {"an unwritable working folder",
       [](MemoryPlatform& host) { host.makeFolderUnwritable("C:\\BBS"); }, 5},
      {"a full disk", [](MemoryPlatform& host) { host.limitFreeSpace('C', 0); }, 101},
  };
  const std::vector<std::vector<std::string>> tools = {
      {"--forget", "A.ZIP"},
      {"--rename", "A.ZIP", "C.ZIP"},
      {"--reset-node", "0"},
      {"--rebuild-store"},
  };
  auto lay = [](Board& board, const std::vector<std::string>& tool) {
    board.writeConfer({TestSlot{"C:\\BBS\\CONF\\", {"C:\\BBS\\F1\\"}, -1, {}}});
    board.writeFile("F1\\DIR1.TXT", "A.ZIP  1\r\n [DL: 3]\r\n");
    board.writeMarkers({{0, stamp(10)}});
    board.writeFile("DW-FILE.LCK", "");  // left by a night before
    if (tool[0] != "--rebuild-store") board.writeStore({{"A.ZIP", 3}, {"B.ZIP", 1}});
  };
  for (const Refusal& refusal : refusals) {
    for (const std::vector<std::string>& tool : tools) {
      SCOPED_TRACE(std::string(refusal.what) + ", " + tool[0]);
      Board real;
      lay(real, tool);
      refusal.refuse(real.host);
      ASSERT_EQ(real.runOnce(tool), refusal.code) << real.host.out;

      Board dry;
      lay(dry, tool);
      refusal.refuse(dry.host);
      const auto before = filesBesideLocks(dry.host);
      std::vector<std::string> arguments = tool;
      arguments.insert(arguments.begin(), "-n");
      EXPECT_EQ(dry.runOnce(arguments), refusal.code) << dry.host.out;
      EXPECT_EQ(dry.host.out, real.host.out);
      EXPECT_EQ(dry.host.err, real.host.err);
      EXPECT_TRUE(filesBesideLocks(dry.host) == before) << "the dry run wrote";
    }
  }
}

}  // namespace
}  // namespace dtw
