#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>

#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "run/board_lock.h"
#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

TEST(HomeDirectory, GetsOneSeparatorAtTheEnd) {
  EXPECT_EQ(homeDirectoryFrom("C:\\BBS"), "C:\\BBS\\");
  EXPECT_EQ(homeDirectoryFrom("C:\\BBS\\"), "C:\\BBS\\");
  EXPECT_EQ(homeDirectoryFrom("/srv/bbs/"), "/srv/bbs/");
  EXPECT_EQ(homeDirectoryFrom("BBS"), "BBS\\");
  // A host path keeps its own separator; one with both takes the DOS one.
  EXPECT_EQ(homeDirectoryFrom("/srv/bbs"), "/srv/bbs/");
  EXPECT_EQ(homeDirectoryFrom("C:/BBS"), "C:/BBS/");
  EXPECT_EQ(homeDirectoryFrom("C:\\BBS/NODE"), "C:\\BBS/NODE\\");
  EXPECT_EQ(homeDirectoryFrom(""), "");
  std::string longRoot = "/" + std::string(300, 'b');
  EXPECT_EQ(homeDirectoryFrom(longRoot), longRoot + "/");  // never cut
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

// Started outside the board's directory, a run would start an empty store
// there and write lower counts into every listing: with neither store file
// in the working directory and a store in the home directory, another
// directory, the run stops with code 2 before it locks or writes anything.
// --new-store starts the new store all the same.
TEST(WorkingDirectory, AnotherOneThanTheBoardsWithoutAStoreStopsTheRun) {
  struct Case {
    const char* name;
    const char* boardRoot;
    std::vector<const char*> here;  // files in the working directory C:\BBS
    bool homeStore;                 // DW-FILE.DAT in C:\BOARD
    std::vector<std::string> arguments;
    bool stops;
  };
  const Case cases[] = {
      {"nothing here, a store at home", "C:\\BOARD", {}, true, {}, true},
      {"--new-store", "C:\\BOARD", {}, true, {"--new-store", "3"}, false},
      {"a store here", "C:\\BOARD", {"DW-FILE.DAT"}, true, {}, false},
      {"markers here", "C:\\BOARD", {"DW-LAST.DAT"}, true, {}, false},
      {"no store at home either", "C:\\BOARD", {}, false, {}, false},
      {"home is here, spelled otherwise", "c:\\board\\..\\bbs", {}, false, {}, false},
      {"no home directory given", "", {}, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(c.boardRoot);
    board.host.makeDirectory("C:\\BOARD");
    if (c.homeStore) board.writeFile("C:\\BOARD\\DW-FILE.DAT", storeFile({{"PKZ.ZIP", 40}}));
    for (std::string_view name : c.here) {
      board.writeFile(name, name == "DW-LAST.DAT" ? markerFile({}) : storeFile({}));
    }
    board.writeFile("C:\\BOARD\\udlog0.txt",
                    crlf({downloadLine("03/02/2027 20:16:40", "PKZ.ZIP", 1)}));
    const auto before = board.host.files();
    int code = board.runOnce(c.arguments);
    if (!c.stops) {
      EXPECT_EQ(code, 0) << board.host.err;
      EXPECT_EQ(board.host.err.find("start a new store"), std::string::npos) << board.host.err;
      continue;
    }
    EXPECT_EQ(code, dos::kFileNotFound);
    EXPECT_TRUE(board.host.files() == before) << "the stopped run left a file";
    EXPECT_TRUE(board.host.out.ends_with("Runtime error 002 at 0011:0003.\r\n")) << board.host.out;
    EXPECT_EQ(board.host.out.find("DOWNTALLYWARDEN V0.2"), 1u) << board.host.out;
    EXPECT_EQ(board.host.err,
              "downtallywarden: cannot start a new store in C:\\BBS: the board's store DW-FILE.DAT "
              "is in its home directory C:\\BOARD; run from there, or give --new-store to start a "
              "new store here\n");
    for (const Operation& op : board.host.operations) EXPECT_EQ(op.op, Op::Identify) << op.text;
  }
  // A dry run comes to the same stop, and says so in its report.
  Board board("C:\\BOARD");
  board.writeFile("C:\\BOARD\\DW-FILE.DAT", storeFile({{"PKZ.ZIP", 40}}));
  const auto before = board.host.files();
  EXPECT_EQ(board.runOnce({"-n"}), dos::kFileNotFound);
  EXPECT_TRUE(board.host.files() == before);
  EXPECT_NE(board.host.out.find("Runtime error 002 at 0011:0003."), std::string::npos)
      << board.host.out;
  EXPECT_NE(board.host.err.find("cannot start a new store in C:\\BBS"), std::string::npos)
      << board.host.err;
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

// DOS names are case-blind: one file downloaded under three spellings on
// two nodes is one record, one count in its listing and one bulletin line.
TEST_F(WholeRun, OneDosNameInAnyLetterCaseIsOneRecordAndOneCount) {
  board.writeLog(0, {downloadLine("03/02/2027 20:16:40", "COMM122.LBR", 1)});
  board.writeLog(1, {downloadLine("03/02/2027 20:17:00", "comm122.lbr", 2),
                     downloadLine("03/02/2027 20:18:00", "Comm122.Lbr", 2)});
  TestSlot slot;
  slot.listings = {"C:\\BBS\\FILES\\"};
  board.writeConfer({slot});
  board.writeFile("FILES\\DIR1.TXT", "comm122.lbr  1024  Comms\r\n");
  EXPECT_EQ(board.runOnce(), 0);
  EXPECT_EQ(board.records(), (Records{{"COMM122.LBR", 3, 1}}));
  EXPECT_EQ(board.file("FILES\\DIR1.TXT"), "comm122.lbr  1024  Comms\r\n [DL: 3]\r\n");
  EXPECT_NE(board.file("TOPDOWNS.ASC").find(" 1 Files downloaded at 3 transfers.\r\n"),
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
  board.writeLog(0, {});
  board.writeConfer({});
  EXPECT_EQ(board.runOnce({"7", "nine"}), 0);
  EXPECT_EQ(host.err,
            "downtallywarden: warning: 'nine' is not a conference slot number 1-200; ignored\n"
            "downtallywarden: 1 warning\n");
}

// The first option decides; an unknown one runs nothing and touches nothing.
TEST_F(WholeRun, UnknownOptionsStopBeforeAnythingIsTouched) {
  struct OptionCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;  // what stdout starts with
    std::string err;
  };
  const std::string unknown = "downtallywarden: unknown option '";
  const std::string hint = "'; 'downtallywarden --help' lists the options\n";
  const OptionCase cases[] = {
      {{"-V"}, 1, "", unknown + "-V" + hint},
      {{"--HELP"}, 1, "", unknown + "--HELP" + hint},
      {{"-help"}, 1, "", unknown + "-help" + hint},
      {{"--help=x"}, 1, "", unknown + "--help=x" + hint},
      {{"--"}, 1, "", unknown + "--" + hint},
      {{"3", "-x", "--help"}, 1, "", unknown + "-x" + hint},
      {{"-x\x7F"}, 1, "", unknown + "-x^?" + hint},
      {{"/n"}, 1, "", unknown + "/n" + hint},
      {{"3", "/N"}, 1, "", unknown + "/N" + hint},
      {{"/dry-run"}, 1, "", unknown + "/dry-run" + hint},
      {{"/?", "/n"}, 0, "Usage: downtallywarden", ""},
      {{"--help", "-x"}, 0, "Usage: downtallywarden", ""},
      {{"--version", "--bogus"}, 0, "DOWNTALLYWARDEN V0.2\n", ""},
      {{"-h"}, 0, "Usage: downtallywarden", ""},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(board.runOnce(c.arguments), c.exitCode);
    EXPECT_EQ(host.out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(host.out, "");
    }
    EXPECT_EQ(host.err, c.err);
    EXPECT_TRUE(host.operations.empty());
    EXPECT_TRUE(host.namesIn(kHome).empty());
  }
  // A minus before a number is still a number: the run goes on.
  for (const char* number : {"-1", "-$1F", "-"}) {
    EXPECT_EQ(board.runOnce({number}), 0) << number;
    EXPECT_NE(host.err.find("'" + std::string(number) + "' is not a conference slot"),
              std::string::npos)
        << host.err;
  }
}

// A home directory that is not there leaves the run nothing to read: it
// stops with code 3 before it locks or writes anything, naming the home as
// the host has it; a dry run comes to the same stop.
TEST(HomeDirectoryCheck, AMissingOneStopsTheRunWithCode3) {
  struct HomeCase {
    std::string boardRoot;
    std::vector<std::string> arguments;
    std::string named;  // what the stop names after "cannot find the home directory "
  };
  const HomeCase cases[] = {
      {"C:\\GONE", {}, "C:\\GONE\\ (C:\\GONE): " + hostText(ENOENT)},
      {"C:\\BBS\\NOTADIR", {}, "C:\\BBS\\NOTADIR\\ (C:\\BBS\\NOTADIR): " + hostText(ENOTDIR)},
      {"E:\\BBS", {}, "E:\\BBS\\: "},  // no such drive
      {"C:\\GONE", {"--new-store"}, "C:\\GONE\\ (C:\\GONE): "},
      {"C:\\GONE", {"-n"}, "C:\\GONE\\ (C:\\GONE): "},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.boardRoot + " " + ::testing::PrintToString(c.arguments));
    Board board(c.boardRoot);
    board.writeFile("NOTADIR", "x");
    const auto before = board.host.files();
    EXPECT_EQ(board.runOnce(c.arguments), dos::kPathNotFound);
    const std::string& err = board.host.err;
    const std::string line = "downtallywarden: cannot find the home directory " + c.named;
    EXPECT_EQ(err.substr(0, line.size()), line) << err;
    EXPECT_TRUE(
        err.ends_with("; BOARDROOT names the board's home, where its logs and "
                      "CONFER.CFG are\n"))
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(board.host.out.find("Runtime error 003 at 0011:0005."), std::string::npos)
        << board.host.out;
    EXPECT_TRUE(board.host.files() == before) << "the stopped run left a file";
    for (const Operation& op : board.host.operations) EXPECT_NE(op.op, Op::Lock) << op.text;
  }
  for (const char* boardRoot : {"C:\\BBS", "C:\\", ""}) {
    Board board(boardRoot);
    EXPECT_EQ(board.runOnce(), 0) << boardRoot << ": " << board.host.err;
  }
}

// DW-FILE.DAT gone while DW-LAST.DAT says logs were counted: a new store
// would write tonight's small counts over the listings' old ones. The run
// stops with code 2 before it locks or writes anything; --new-store starts
// anew on purpose. A marker file of empty records (a first run that
// counted nothing) says nothing of a store.
TEST(LostStore, MarkersWithoutTheStoreStopTheRun) {
  struct Case {
    const char* what;
    std::string markers;  // DW-LAST.DAT, none when empty
    bool store;
    std::vector<std::string> arguments;
    bool stops;
  };
  std::string pointOnly = markerFile({});
  pointOnly.replace(3 * kMarkerRecordSize + kPointTag, 4, "DWRP");
  const Case cases[] = {
      {"a stamp of node 7", markerFile({{7, stamp(3)}}), false, {}, true},
      {"a resume point alone", pointOnly, false, {}, true},
      {"a cut marker file", markerFile({{0, stamp(3)}}).substr(0, 300), false, {}, true},
      {"a dry run", markerFile({{7, stamp(3)}}), false, {"-n"}, true},
      {"--new-store", markerFile({{7, stamp(3)}}), false, {"--new-store"}, false},
      {"the store there", markerFile({{7, stamp(3)}}), true, {}, false},
      {"empty markers", markerFile({}), false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.writeFile("DW-LAST.DAT", c.markers);
    if (c.store) board.writeStore({{"PKZ.ZIP", 5}});
    board.writeLog(0, {downloadLine(stamp(4), "PKZ.ZIP", 1)});
    TestSlot slot;
    slot.listings = {"C:\\BBS\\FILES\\"};
    board.writeConfer({slot});
    board.writeFile("FILES\\DIR1.TXT", "PKZ.ZIP  Compressor\r\n [DL: 5]\r\n");
    const auto before = board.host.files();
    int code = board.runOnce(c.arguments);
    if (!c.stops) {
      EXPECT_EQ(code, 0) << board.host.err;
      EXPECT_EQ(board.host.err.find("cannot"), std::string::npos) << board.host.err;
      continue;
    }
    EXPECT_EQ(code, dos::kFileNotFound);
    EXPECT_TRUE(board.host.files() == before) << "the stopped run left a file";
    EXPECT_NE(board.host.out.find("Runtime error 002 at 0011:0004."), std::string::npos)
        << board.host.out;
    EXPECT_EQ(board.host.err,
              "downtallywarden: cannot start a new store in C:\\BBS: DW-FILE.DAT is not there, "
              "while DW-LAST.DAT says the node logs were counted here: restore DW-FILE.DAT from "
              "a backup, rebuild it from the listings with --rebuild-store, or give --new-store "
              "to start a new store on purpose\n");
    // The dry run's report reads the board afterwards; the run itself only
    // looked at the two files.
    bool dryRun = !c.arguments.empty();
    if (dryRun) {
      EXPECT_NE(board.host.out.find("The run would stop: Runtime error 002 at 0011:0004."),
                std::string::npos)
          << board.host.out;
    }
    for (const Operation& op : board.host.operations) {
      EXPECT_TRUE(dryRun || op.op == Op::Identify || op.name == "DW-LAST.DAT") << op.text;
      EXPECT_NE(op.op, Op::Lock) << op.text;
    }
  }
}

// A first run outside the board's home (no store and no marker file here)
// says where it starts the store, once; in the home, or with a store
// already here, it says nothing.
TEST(FirstRun, OutsideTheHomeItSaysWhereTheNewStoreIs) {
  struct Case {
    const char* boardRoot;
    const char* here;  // a file in the working directory, or nullptr
    bool warns;
  };
  const Case cases[] = {
      {"C:\\BOARD", nullptr, true},
      {"C:\\BOARD", "DW-LAST.DAT", false},
      {"C:\\BOARD", "DW-FILE.DAT", false},
      {"c:\\board\\..\\bbs", nullptr, false},  // the home by another name
      {"", nullptr, false},
  };
  const std::string warning =
      "downtallywarden: warning: starting a new store in C:\\BBS; the board's home is C:\\BOARD\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.boardRoot) + (c.here ? std::string(" ") + c.here : ""));
    Board board(c.boardRoot);
    board.host.makeDirectory("C:\\BOARD");
    if (c.here != nullptr) {
      board.writeFile(c.here, std::string_view(c.here) == "DW-LAST.DAT" ? markerFile({}) : "");
    }
    EXPECT_EQ(board.runOnce(), 0) << board.host.err;
    std::size_t at = board.host.err.find("starting a new store");
    if (!c.warns) {
      EXPECT_EQ(at, std::string::npos) << board.host.err;
      continue;
    }
    EXPECT_EQ(board.host.err.substr(0, warning.size()), warning) << board.host.err;
    EXPECT_EQ(board.host.err.find("starting a new store", warning.size()), std::string::npos);
    // The next night's run finds its store and says nothing.
    EXPECT_EQ(board.runOnce(), 0);
    EXPECT_EQ(board.host.err.find("starting a new store"), std::string::npos) << board.host.err;
  }
}

// A board whose run reads and writes every kind of file.
struct LockedBoard : WholeRun {
  void SetUp() override {
    board.writeLog(0, {downloadLine("03/02/2027 20:16:40", "PKZ.ZIP", 1)});
    TestSlot slot;
    slot.path0 = "C:\\BBS\\UTIL\\";
    slot.listings = {"C:\\BBS\\FILES\\UTIL\\"};
    board.writeConfer({slot});
    board.writeFile("FILES\\UTIL\\DIR1.TXT", "PKZ.ZIP  202574  Compressor\r\n");
  }
};

// Where the run took its lock, and whether everything before it only
// looked at names (the check of the working directory): nothing read or
// written before the lock.
std::size_t lockAt(const std::vector<Operation>& operations) {
  std::size_t at = 0;
  while (at < operations.size() && operations[at].op != Op::Lock) ++at;
  return at;
}

bool onlyLooksBefore(const std::vector<Operation>& operations, std::size_t end) {
  return std::all_of(operations.begin(), operations.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const Operation& op) { return op.op == Op::Identify; });
}

// The lock is taken before anything is read or written; a run that finds
// it held says so once, at once (on a terminal too, before the screen), and
// waits.
TEST_F(LockedBoard, ARunWaitsForTheOtherRunsLockThenRuns) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    host.setTerminal(terminal);
    host.millisSlept = 0;
    host.lockHeldUntil(host.now() + 90'000);
    EXPECT_EQ(board.runOnce(), 0);
    EXPECT_GE(host.millisSlept, 90'000u);
    EXPECT_LT(host.millisSlept, 90'000u + 2 * kLockRetryMillis);
    std::size_t lock = lockAt(host.operations);
    ASSERT_LT(lock, host.operations.size());
    EXPECT_EQ(host.operations[lock].text, "lock DW-FILE.LCK");
    EXPECT_TRUE(onlyLooksBefore(host.operations, lock));
    const std::string notice =
        "downtallywarden: another run holds DW-FILE.LCK (C:\\BBS\\DW-FILE.LCK); waiting for it to "
        "end\n";
    EXPECT_EQ(host.err.substr(0, notice.size()), notice);
    EXPECT_EQ(host.err.find("waiting", notice.size()), std::string::npos);  // once
    EXPECT_EQ(board.file("DW-FILE.LCK"), "");
    EXPECT_TRUE(board.exists("DW-FILE.LCK"));
  }
}

TEST_F(LockedBoard, TenMinutesOfWaitingStopWithCode32AndTheScreen) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    host.setTerminal(terminal);
    std::uint64_t start = host.now();
    host.lockHeldUntil(start + kLockWaitMillis + 60'000);
    EXPECT_EQ(board.runOnce(), dos::kSharingViolation);
    EXPECT_GE(host.now() - start, kLockWaitMillis);
    EXPECT_LT(host.now() - start, kLockWaitMillis + 2 * kLockRetryMillis);
    EXPECT_TRUE(host.out.ends_with("Runtime error 032 at 0011:0001.\r\n")) << host.out;
    EXPECT_NE(host.out.find("DOWNTALLYWARDEN V0.2"), std::string::npos);
    EXPECT_TRUE(host.err.ends_with(
        "downtallywarden: cannot lock DW-FILE.LCK (C:\\BBS\\DW-FILE.LCK): another run has held "
        "it for 10 minutes\n"))
        << host.err;
    EXPECT_TRUE(
        onlyLooksBefore(host.operations, host.operations.size()));  // nothing read or written
  }
  EXPECT_FALSE(board.exists("DW-FILE.DAT"));
}

TEST_F(LockedBoard, ABreakWhileWaitingEndsTheRunAndALockThatFailsStopsIt) {
  host.lockHeldUntil(host.now() + kLockWaitMillis);
  std::uint64_t start = host.now();
  host.breakAtMillis(start + 5'050);
  EXPECT_EQ(board.runOnce(), 255);
  EXPECT_EQ(host.now() - start, 5'050u);
  EXPECT_TRUE(onlyLooksBefore(host.operations, host.operations.size()));

  host.failOn(Op::Lock, 1, dos::kAccessDenied);
  EXPECT_EQ(board.runOnce(), dos::kAccessDenied);
  EXPECT_TRUE(host.out.ends_with("Runtime error 005 at 0011:0001.\r\n"));
  EXPECT_EQ(lockAt(host.operations) + 1, host.operations.size());
  EXPECT_TRUE(onlyLooksBefore(host.operations, lockAt(host.operations)));
  EXPECT_FALSE(board.exists("DW-FILE.DAT"));
}

// A run from another directory than the board's home locks the home too,
// after its own directory, and under the same rules; a link at either lock
// file stops the run there, and a home that is not there is passed over.
TEST(HomeLock, TheHomeIsLockedSecondUnderTheSameRules) {
  struct LockCase {
    const char* what;
    const char* boardRoot;
    const char* heldName;  // the lock another run holds, or nullptr
    std::uint64_t heldMillis;
    const char* linkName;  // a symbolic link at this name, or nullptr
    int exitCode;
    // The locks taken or failed, in order (the fake logs no try at a lock
    // another run holds).
    std::vector<std::string> locks;
    std::string err;  // the start of stderr, or its end for a stop
  };
  const std::string fromCron = "C:\\HOME\\DW-FILE.LCK";
  const std::vector<std::string> both = {"lock DW-FILE.LCK", "lock " + fromCron};
  const std::string refused = std::string("a symbolic link, which a lock file must not be");
  const LockCase cases[] = {
      {"home held", "C:\\HOME", "C:\\HOME\\DW-FILE.LCK", 90'000, nullptr, 0, both,
       "downtallywarden: another run holds " + fromCron + "; waiting for it to end\n"},
      {"own held", "C:\\HOME", "DW-FILE.LCK", 90'000, nullptr, 0, both,
       "downtallywarden: another run holds DW-FILE.LCK (C:\\BBS\\DW-FILE.LCK); waiting for it "
       "to end\n"},
      {"home held too long",
       "C:\\HOME",
       "C:\\HOME\\DW-FILE.LCK",
       kLockWaitMillis + 60'000,
       nullptr,
       dos::kSharingViolation,
       {"lock DW-FILE.LCK"},
       "downtallywarden: cannot lock " + fromCron + ": another run has held it for 10 minutes\n"},
      {"own link",
       "C:\\HOME",
       nullptr,
       0,
       "DW-FILE.LCK",
       dos::kAccessDenied,
       {"lock DW-FILE.LCK"},
       "downtallywarden: cannot lock DW-FILE.LCK (C:\\BBS\\DW-FILE.LCK): " + refused + "\n"},
      {"home link", "C:\\HOME", nullptr, 0, "C:\\HOME\\DW-FILE.LCK", dos::kAccessDenied, both,
       "downtallywarden: cannot lock " + fromCron + ": " + refused + "\n"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(c.boardRoot);
    MemoryPlatform& host = board.host;
    board.writeStore({});  // a store of its own here, nothing counted yet
    board.writeLog(0, {downloadLine("03/02/2027 20:16:40", "PKZ.ZIP", 1)});
    // The working directory's folder before the home's: its lock first.
    host.numberDirectory("C:\\BBS", 1);
    host.numberDirectory("C:\\HOME", 2);
    std::uint64_t start = host.now();
    if (c.heldName != nullptr) host.lockHeldUntil(start + c.heldMillis, c.heldName);
    if (c.linkName != nullptr) host.putLink(c.linkName);
    // The second lock is tried only once the first is taken.
    std::uint64_t secondAt = 0;
    host.before(Op::Lock, 2, [&] { secondAt = host.now(); });
    EXPECT_EQ(board.runOnce(), c.exitCode) << host.err;
    std::vector<std::string> locks;
    for (const Operation& op : host.operations) {
      if (op.op == Op::Lock) locks.push_back(op.text);
    }
    EXPECT_EQ(locks, c.locks);
    if (c.exitCode == 0) {
      EXPECT_EQ(host.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(host.err.find("waiting", c.err.size()), std::string::npos);  // once
    } else {
      EXPECT_TRUE(host.err.ends_with(c.err)) << host.err;
      // Nothing else read or written: only the locks and the looks before them.
      for (const Operation& op : host.operations) {
        EXPECT_TRUE(op.op == Op::Lock || op.op == Op::Identify) << op.text;
      }
      EXPECT_EQ(board.file("DW-FILE.DAT"), "");
    }
    if (c.heldName != nullptr) {
      EXPECT_GE(host.now() - start, std::min(c.heldMillis, kLockWaitMillis));
      if (std::string_view(c.heldName) == "DW-FILE.LCK") {
        EXPECT_GE(secondAt, start + c.heldMillis);
      }
    }
    if (c.exitCode == 0 && locks.size() == 2) {
      EXPECT_EQ(board.records(), (Records{{"PKZ.ZIP", 1}}));
      EXPECT_EQ(board.file("C:\\HOME\\DW-FILE.LCK"), "");
      EXPECT_TRUE(board.exists("C:\\HOME\\DW-FILE.LCK"));
    }
  }
}

// A run from C:\BBS with its home in C:\HOME and one from C:\HOME with its
// home in C:\BBS take the two locks in one order, that of the folders'
// numbers: neither holds one lock while it waits for the other's. Here the
// other run holds the first lock: this run waits for it holding nothing.
TEST(HomeLock, TheLockOfTheLowerFolderIsTakenFirst) {
  for (bool homeLower : {false, true}) {
    SCOPED_TRACE(homeLower ? "home lower" : "working directory lower");
    Board board("C:\\HOME");
    MemoryPlatform& host = board.host;
    board.writeStore({});
    board.writeLog(0, {downloadLine("03/02/2027 20:16:40", "PKZ.ZIP", 1)});
    host.numberDirectory("C:\\BBS", homeLower ? 9 : 4);
    host.numberDirectory("C:\\HOME", homeLower ? 4 : 9);
    const std::string first = homeLower ? "C:\\HOME\\DW-FILE.LCK" : "DW-FILE.LCK";
    const std::string second = homeLower ? "DW-FILE.LCK" : "C:\\HOME\\DW-FILE.LCK";
    std::uint64_t start = host.now();
    host.lockHeldUntil(start + 90'000, first);
    std::uint64_t secondAt = 0;
    host.before(Op::Lock, 2, [&] { secondAt = host.now(); });
    EXPECT_EQ(board.runOnce(), 0) << host.err;
    std::vector<std::string> locks;
    for (const Operation& op : host.operations) {
      if (op.op == Op::Lock) locks.push_back(op.text);
    }
    EXPECT_EQ(locks, (std::vector<std::string>{"lock " + first, "lock " + second}));
    EXPECT_GE(secondAt, start + 90'000);  // nothing held while waiting
    EXPECT_NE(host.err.find("another run holds " + first), std::string::npos) << host.err;
    EXPECT_EQ(board.records(), (Records{{"PKZ.ZIP", 1}}));
  }
}

// Memory that runs out at any operation of a run ends in the report with
// code 8, the screen completed; the next run then leaves the board as one
// run does.
TEST_F(LockedBoard, MemoryRunningOutAnywhereEndsInTheReportWithCode8) {
  const auto before = host.files();
  ASSERT_EQ(board.runOnce(), 0) << host.err;
  const auto expected = host.files();
  const int n = static_cast<int>(host.operations.size());
  ASSERT_GT(n, 10);
  // The operation of the last lock: the looks for the store come before.
  int lock = 0;
  for (int i = 0; i < n; ++i) {
    if (host.operations[static_cast<std::size_t>(i)].op == Op::Lock) lock = i + 1;
  }
  for (int k = 1; k <= n; ++k) {
    SCOPED_TRACE(k);
    for (const auto& [name, bytes] : host.files()) host.remove(name);
    for (const auto& [name, bytes] : before) host.put(name, bytes);
    host.outOfMemoryAt(k);
    EXPECT_EQ(board.runOnce(), dos::kNotEnoughMemory);
    EXPECT_TRUE(host.out.ends_with("Runtime error 008 at 0011:0002.\r\n")) << host.out;
    // From the locks on, the screen is drawn before anything can fail.
    if (k > lock) {
      EXPECT_EQ(host.out.find("DOWNTALLYWARDEN V0.2"), 1u);
    }
    EXPECT_TRUE(
        host.err.ends_with("downtallywarden: cannot allocate memory for the run: not enough "
                           "memory\n"))
        << host.err;
    EXPECT_EQ(board.runOnce(), 0) << host.err;
    EXPECT_TRUE(host.files() == expected) << "the next run left another board";
  }
}

// A dry run on a board with a listing of every kind: the run's own walk
// decides each, and nothing but the lock file is made.
struct DryRunBoard : WholeRun {
  DryRunBoard() {
    TestSlot first{"C:\\BBS\\CONF\\",
                   {"C:\\BBS\\F1\\", "C:\\BBS\\NONE\\", "C:\\BBS\\F1\\", "C:\\BBS\\F1\\",
                    "C:\\BBS\\F1\\", "C:\\BBS\\F1\\"},
                   -1,
                   {5}};
    TestSlot excluded{"C:\\BBS\\CONF\\", {"C:\\BBS\\F2\\"}, -1, {}};
    TestSlot notInUse{"", {"C:\\BBS\\F1\\"}, -1, {}};
    board.writeConfer({first, excluded, notInUse});
    board.writeFile("C:\\BBS\\F1\\DIR1.txt", kListing);
    board.writeFile("C:\\BBS\\F1\\DIR4.txt\\inside", "x");  // a directory
    board.writeFile("C:\\BBS\\F1\\DIR5.txt", "FOO.ZIP  kept\r\n");
    board.writeFile("C:\\BBS\\F1\\DIR6.txt", "BAR.ZIP  never downloaded\r\n");
    board.writeFile("C:\\BBS\\F2\\DIR1.txt", "FOO.ZIP  excluded\r\n");
    board.writeLog(0, {downloadLine(stamp(1), "FOO.ZIP", 1), downloadLine(stamp(2), "FOO.ZIP", 1),
                       downloadLine(stamp(3), "BAZ.ZIP", 1)});
  }
  // A count line to change, one to add, and two to take out: a second in
  // one entry's block and one of 0.
  static constexpr const char* kListing =
      "FOO.ZIP  a file\r\n [DL: 1]\r\n [DL: 7]\r\nBAZ.ZIP  new\r\nBAR.ZIP  other\r\n [DL: 0]\r\n";
  // The report's line of listing j of a slot, without its host path.
  std::string listingLine(int slot, int j) const {
    const std::string report = this->report();
    std::size_t at = report.find("  slot " + std::to_string(slot));
    at = report.find("    listing " + std::to_string(j) + " ", at);
    if (at == std::string::npos) return {};
    std::string line = report.substr(at, report.find('\n', at) - at);
    std::size_t open = line.find(" (");
    std::size_t close = line.find("): ");
    if (open == std::string::npos || close == std::string::npos) return line;
    return line.erase(open, close + 1 - open);
  }
  // The report's lines, after the screen.
  std::string report() const {
    std::size_t start = host.out.find("\nDry run: ");
    return start == std::string::npos ? std::string() : host.out.substr(start);
  }
};

TEST_F(DryRunBoard, ReportsEveryListingAndWritesNothing) {
  std::map<std::string, std::string> before = host.files();
  EXPECT_EQ(board.runOnce({"-n", "2"}), 0);
  std::map<std::string, std::string> after = host.files();
  EXPECT_EQ(after.erase("C:\\BBS\\DW-FILE.LCK"), 1u);
  EXPECT_EQ(after, before);
  for (const Operation& op : host.operations) {
    EXPECT_TRUE(op.op != Op::Create && op.op != Op::Write && op.op != Op::Erase &&
                op.op != Op::Replace)
        << op.text;
  }

  const std::string report = this->report();
  const std::string expected[] = {
      "  node 0: C:\\BBS\\udlog0.txt, ",
      " bytes: 3 new download lines, the whole log (none of it counted before)\n",
      "  node 1: C:\\BBS\\udlog1.txt: not there\n",
      ": 0 records before, 2 after; 3 downloads added; 2 new names: FOO.ZIP, BAZ.ZIP\n",
      "Conference slots in use: 2\n  slot 1:\n",
      "Bulletin C:\\BBS\\TOPDOWNS.ASC: would be made\n2 warnings\n"
      "  the listing folder C:\\BBS\\NONE\\ (C:\\BBS\\NONE) is not there: " +
          hostText(ENOENT) +
          "; its listings are passed over\n"
          "  cannot open C:\\BBS\\F1\\DIR4.txt (C:\\BBS\\F1\\DIR4.TXT): " +
          hostText(EISDIR) + "; the listing is passed over\nExit code: 0\n",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nnot in\n" << report;
  }
  struct ListingCase {
    int slot;
    int j;
    std::string line;
  };
  const ListingCase listings[] = {
      {1, 1,
       "    listing 1 C:\\BBS\\F1\\DIR1.txt: changed: count lines 1 added, 1 changed, 2 removed"},
      {1, 2, "    listing 2 C:\\BBS\\NONE\\DIR2.txt: passed over: folder missing"},
      {1, 3, "    listing 3 C:\\BBS\\F1\\DIR3.txt: passed over: missing"},
      {1, 4, "    listing 4 C:\\BBS\\F1\\DIR4.txt: passed over: not a regular file"},
      {1, 5, "    listing 5 C:\\BBS\\F1\\DIR5.txt: passed over: its slot keeps it as it is"},
      {1, 6, "    listing 6 C:\\BBS\\F1\\DIR6.txt: unchanged"},
      {2, 1, "    listing 1 C:\\BBS\\F2\\DIR1.txt: passed over: excluded on the command line"},
  };
  for (const ListingCase& c : listings) EXPECT_EQ(listingLine(c.slot, c.j), c.line) << report;
  EXPECT_NE(report.find("  slot 2 (excluded on the command line):\n"), std::string::npos);
  EXPECT_EQ(report.find("---"), std::string::npos);  // no diff without --diff
  EXPECT_EQ(report.find("slot 3"), std::string::npos);

  // The run itself then does what was said.
  EXPECT_EQ(board.runOnce({"2"}), 0);
  EXPECT_EQ(board.file("C:\\BBS\\F1\\DIR1.txt"),
            "FOO.ZIP  a file\r\n [DL: 2]\r\nBAZ.ZIP  new\r\n [DL: 1]\r\nBAR.ZIP  other\r\n");
  EXPECT_EQ(board.file("C:\\BBS\\F1\\DIR6.txt"), "BAR.ZIP  never downloaded\r\n");
  EXPECT_EQ(board.records(), (Records{{"FOO.ZIP", 2}, {"BAZ.ZIP", 1}}));
}

// A run never reads an excluded slot: a dry run that fails to read one for
// its report leaves the slot out of it and goes on as the run would.
TEST_F(DryRunBoard, AnExcludedSlotThatCannotBeReadIsLeftOutOfTheReport) {
  host.failOn(Op::Read, 2, dos::kGeneralFailure, "CONFER.CFG");
  EXPECT_EQ(board.runOnce({"-n", "2"}), 0);
  const std::string report = this->report();
  EXPECT_EQ(report.find("slot 2"), std::string::npos) << report;
  EXPECT_EQ(listingLine(1, 1),
            "    listing 1 C:\\BBS\\F1\\DIR1.txt: changed: count lines 1 added, 1 changed, 2 "
            "removed");
  EXPECT_TRUE(report.ends_with("Exit code: 0\n")) << report;
}

TEST_F(DryRunBoard, TheDiffShowsEachChangedListing) {
  EXPECT_EQ(board.runOnce({"--dry-run", "--diff"}), 0);
  const std::string report = this->report();
  std::size_t at = report.find(
      "--- C:\\BBS\\F1\\DIR1.txt (now)\n+++ C:\\BBS\\F1\\DIR1.txt (after the run)\n@@ ");
  ASSERT_NE(at, std::string::npos) << report;
  for (const char* change :
       {" FOO.ZIP  a file\n- [DL: 1]\n- [DL: 7]\n+ [DL: 2]\n BAZ.ZIP  new\n+ [DL: 1]\n",
        " BAR.ZIP  other\n- [DL: 0]\n"}) {
    EXPECT_NE(report.find(change, at), std::string::npos) << change << "\nnot in\n" << report;
  }
  // The excluded slot is walked now: its listing changes too, and only the
  // changed listings get a diff.
  EXPECT_NE(report.find("--- C:\\BBS\\F2\\DIR1.txt (now)"), std::string::npos);
  EXPECT_EQ(report.find("--- C:\\BBS\\F1\\DIR6.txt"), std::string::npos);
}

TEST_F(DryRunBoard, AStopIsReportedWithItsErrorAndCode) {
  board.writeFile("DW-FILE.DAT\\keep", "x");  // a directory where the store goes
  EXPECT_EQ(board.runOnce({"-n"}), 5);
  const std::string report = this->report();
  std::size_t stop = report.find("The run would stop: Runtime error 005 at ");
  ASSERT_NE(stop, std::string::npos) << report;
  EXPECT_NE(report.find("downtallywarden: cannot ", stop), std::string::npos);
  EXPECT_TRUE(report.ends_with("Exit code: 5\n")) << report;
  // The run's own report of the stop stands before the dry run's.
  EXPECT_LT(host.out.find("\nRuntime error 005 at "), host.out.find("\nDry run: "));
}

// Stopped mid-walk, the listings rewritten so far were never put in place,
// and the one the stop met was never done: neither is reported missing.
TEST_F(DryRunBoard, AStopMidWalkLeavesTheListingsWaitingAsNotPutInPlace) {
  host.failOn(Op::Read, 1, dos::kGeneralFailure, "DIR6");
  EXPECT_NE(board.runOnce({"-n"}), 0);
  EXPECT_EQ(listingLine(1, 1),
            "    listing 1 C:\\BBS\\F1\\DIR1.txt: would change (count lines 1 added, 1 changed, 2 "
            "removed), not put in place: the run stopped first");
  EXPECT_EQ(listingLine(1, 3), "    listing 3 C:\\BBS\\F1\\DIR3.txt: passed over: missing");
  EXPECT_EQ(listingLine(1, 6),
            "    listing 6 C:\\BBS\\F1\\DIR6.txt: not reached: the run stopped first");
}

// A stop in the bulletin's stage comes after the walk: every listing was
// read and the bulletin was reached, only not written.
TEST_F(DryRunBoard, AStopAtTheBulletinFollowsAWholeWalk) {
  host.failOn(Op::Links, 1, dos::kFileNotFound, "TOPDOWNS.ASC");
  EXPECT_EQ(board.runOnce({"-n"}), dos::kFileNotFound);
  const std::string report = this->report();
  EXPECT_NE(report.find("\nBulletin C:\\BBS\\TOPDOWNS.ASC: not written: the run stopped first\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("not every listing was read"), std::string::npos) << report;
  EXPECT_EQ(listingLine(1, 6), "    listing 6 C:\\BBS\\F1\\DIR6.txt: unchanged");
}

// The report speaks of the home the run worked in, as the run found it.
TEST_F(DryRunBoard, TheReportNamesTheHomeDirectoryTheRunUsed) {
  host.before(Op::Lock, 1, [this] { host.setEnv("BOARDROOT", "C:\\ELSEWHERE"); });
  EXPECT_EQ(board.runOnce({"-n"}), 0);
  EXPECT_NE(report().find("\nHome directory: C:\\BBS\\\n"), std::string::npos) << report();
  EXPECT_NE(report().find("  node 0: C:\\BBS\\udlog0.txt, "), std::string::npos) << report();
}

TEST_F(DryRunBoard, SaysWhereEachLogIsCountedFrom) {
  ASSERT_EQ(board.runOnce(), 0);  // the last line counted: stamp(3)
  std::vector<std::string> counted = {downloadLine(stamp(1), "FOO.ZIP", 1),
                                      downloadLine(stamp(2), "FOO.ZIP", 1),
                                      downloadLine(stamp(3), "BAZ.ZIP", 1)};
  auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
    before.insert(before.end(), counted.begin(), counted.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  struct LogCase {
    std::vector<std::string> log;
    std::string said;
  };
  const LogCase cases[] = {
      {with({}, {downloadLine(stamp(4), "FOO.ZIP", 1)}),
       "1 new download line, after the last line counted (the resume point held)"},
      {with({"a line the log did not have"}, {downloadLine(stamp(4), "FOO.ZIP", 1)}),
       "1 new download line, after the last stamp counted (the resume point did not hold; stamp "
       "searched)"},
      {{downloadLine(stamp(7), "FOO.ZIP", 1), downloadLine(stamp(8), "FOO.ZIP", 1)},
       "2 new download lines, the whole log (the last stamp counted is not in it)"},
  };
  for (const LogCase& c : cases) {
    board.writeLog(0, c.log);
    EXPECT_EQ(board.runOnce({"-n"}), 0);
    EXPECT_NE(report().find(" bytes: " + c.said + "\n"), std::string::npos) << report();
  }
  // A record an older program wrote has its stamp and no resume point: that
  // is how such a record is read, and nothing failed to hold.
  board.writeMarkers({{0, stamp(3)}});
  board.writeLog(0, with({"a line the log did not have"}, {downloadLine(stamp(4), "FOO.ZIP", 1)}));
  EXPECT_EQ(board.runOnce({"-n"}), 0);
  EXPECT_NE(report().find(" bytes: 1 new download line, after the last stamp counted (read from "
                          "its stamp; no resume point stored)\n"),
            std::string::npos)
      << report();
  EXPECT_EQ(host.err.find("udlog0"), std::string::npos) << host.err;
}

// The names counted that no listing entry shows: files renamed or deleted on
// the board, and listings the run cannot read, most downloaded first. A
// listing typed with tabs between name and description is one such: it is
// warned of, by a real run too, and a tab after the first blank is none of
// its business. Names from the logs reach the terminal shown, not obeyed.
TEST_F(DryRunBoard, NamesTheDownloadsThatNoListingShows) {
  std::vector<std::string> lines = {downloadLine(stamp(1), "FOO.ZIP", 1)};
  for (int i = 0; i < 3; ++i) lines.push_back(downloadLine(stamp(2 + i), "GONE.ZIP", 1));
  lines.push_back(downloadLine(stamp(5), "\x1B[2J.ZIP", 1));
  for (int i = 0; i < 2; ++i)
    lines.push_back(downloadLine(stamp(6 + i),
                                 "\x9A"
                                 "BER.ZIP",
                                 1));
  lines.push_back(downloadLine(stamp(8), "TABBED.ZIP", 1));
  for (int i = 0; i < 20; ++i) {
    lines.push_back(downloadLine(stamp(10 + i), "N" + std::to_string(i) + ".ZIP", 1));
  }
  board.writeLog(0, lines);
  board.writeFile("C:\\BBS\\F1\\DIR6.txt",
                  "TABBED.ZIP\tsaved with tabs\r\nGONE.ZIP\r\nN0.ZIP\t\r\nN1.ZIP a\tb\r\n");

  EXPECT_EQ(board.runOnce({"-n"}), 0);
  const std::string report = this->report();
  std::string expected =
      "\nDownloaded, but in no listing: 23 names: GONE.ZIP (3), \u00DCBER.ZIP (2), "
      "^[[2J.ZIP (1), TABBED.ZIP (1), N0.ZIP (1)";
  for (int i = 2; i <= 16; ++i) expected += ", N" + std::to_string(i) + ".ZIP (1)";
  expected += " and 3 more\n";
  EXPECT_NE(report.find(expected), std::string::npos) << report;
  EXPECT_NE(report.find(
                "; 25 new names: FOO.ZIP, GONE.ZIP, ^[[2J.ZIP, \u00DCBER.ZIP, TABBED.ZIP, N0.ZIP"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find('\x1B'), std::string::npos);
  EXPECT_EQ(report.find('\x9A'), std::string::npos);
  const std::string warning =
      "C:\\BBS\\F1\\DIR6.TXT (C:\\BBS\\F1\\DIR6.txt) has 2 entry lines with a tab before the first "
      "blank; a tab ends no "
      "file name, so they show no count";
  EXPECT_NE(report.find("\n  " + warning + "\n"), std::string::npos) << report;

  EXPECT_EQ(board.runOnce(), 0);
  EXPECT_NE(host.err.find("downtallywarden: warning: " + warning + "\n"), std::string::npos)
      << host.err;
  EXPECT_EQ(board.file("C:\\BBS\\F1\\DIR6.txt"),
            "TABBED.ZIP\tsaved with tabs\r\nGONE.ZIP\r\nN0.ZIP\t\r\nN1.ZIP a\tb\r\n [DL: 1]\r\n");
}

// A path from CONFER.CFG reaches the report as stderr shows it, and its
// code page 437 as the glyphs the board's DOS programs show.
TEST_F(WholeRun, TheReportShowsAConferencePathNeverObeysIt) {
  TestSlot slot{"C:\\BBS\\CONF\\", {"C:\\BBS\\\x1B[2J\x81\\"}, -1, {}};
  board.writeConfer({slot});
  board.writeFile("C:\\BBS\\\x1B[2J\x81\\DIR1.txt", "FOO.ZIP  a file\r\n");
  board.writeLog(0, {downloadLine(stamp(1), "FOO.ZIP", 1)});
  EXPECT_EQ(board.runOnce({"-n"}), 0);
  const std::string report = host.out.substr(host.out.find("\nDry run: "));
  EXPECT_NE(
      report.find("    listing 1 C:\\BBS\\^[[2J\u00FC\\DIR1.txt (C:\\BBS\\^[[2J\u00FC\\DIR1.txt): "
                  "changed: count lines 1 added, 0 changed, 0 removed\n"),
      std::string::npos)
      << report;
  EXPECT_EQ(report.find('\x1B'), std::string::npos) << report;
  EXPECT_EQ(report.find('\x81'), std::string::npos) << report;
}

// A stdout that fails (a closed pipe, a full disk) loses the screen or the
// report, never the night's work: the run goes on to its end, then says so
// on stderr and ends with 101, unless it stopped with a code of its own.
TEST_F(DryRunBoard, AStdoutThatFailsEndsTheRunWith101AfterAllItsWork) {
  const std::string annotated =
      "FOO.ZIP  a file\r\n [DL: 2]\r\nBAZ.ZIP  new\r\n [DL: 1]\r\nBAR.ZIP  other\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::size_t room;  // bytes stdout takes before it fails
    HostStatus failure;
    bool stopped;  // the store cannot be made
    int code;
  };
  const HostStatus pipe{dos::kDiskWriteError, {}, "Broken pipe"};
  const HostStatus full{dos::kDiskWriteError, {}, "No space left on device"};
  const Case cases[] = {
      {"a run into a closed pipe", {}, 0, pipe, false, 101},
      {"a run's screen cut by a full disk", {}, 100, full, false, 101},
      {"a dry run's report cut by a full disk", {"-n"}, 1500, full, false, 101},
      {"a run that stops keeps its code", {}, 0, pipe, true, 5},
  };
  const auto before = host.files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : host.files()) host.remove(name);
    for (const auto& [name, bytes] : before) host.put(name, bytes);
    if (c.stopped) host.failOn(Op::Create, 1, dos::kAccessDenied, "DW-FILE.DAT");
    host.stdoutRoom = c.room;
    host.stdoutFailure = c.failure;
    EXPECT_EQ(board.runOnce(c.arguments), c.code);
    EXPECT_EQ(host.out.size(), c.room);
    EXPECT_TRUE(host.err.ends_with(
        "downtallywarden: the output could not be written: " + c.failure.hostText + "\n"))
        << host.err;
    const bool dry = !c.arguments.empty();
    EXPECT_EQ(board.file("C:\\BBS\\F1\\DIR1.txt"),
              dry || c.stopped ? std::string(kListing) : annotated);
    EXPECT_EQ(board.exists("TOPDOWNS.ASC"), !dry && !c.stopped);
  }
  // With stdout whole again, the next run ends well.
  host.stdoutRoom = std::numeric_limits<std::size_t>::max();
  for (const auto& [name, bytes] : host.files()) host.remove(name);
  for (const auto& [name, bytes] : before) host.put(name, bytes);
  EXPECT_EQ(board.runOnce(), 0);
  EXPECT_EQ(host.err.find("could not be written"), std::string::npos) << host.err;
}

TEST_F(WholeRun, DiffWithoutADryRunIsAUsageError) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--diff"}, std::vector<std::string>{"3", "--diff"}}) {
    EXPECT_EQ(board.runOnce(arguments), 1);
    EXPECT_EQ(host.err,
              "downtallywarden: --diff shows what a dry run would change: 'downtallywarden "
              "--dry-run --diff'\n");
    EXPECT_EQ(host.out, "");
    EXPECT_TRUE(host.operations.empty());
  }
}
}  // namespace
}  // namespace dtw
