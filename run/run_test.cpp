#include "run/run.h"

#include <gtest/gtest.h>

#include <map>

#include "formats/store_file.h"
#include "run/board_lock.h"
#include "tests/support/board_files.h"
#include "tests/support/fake_platform.h"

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
  ScratchDir dir;
  FakePlatform host{dir.path};
  // Row `row` of the dumped screen.
  std::string row(int number) {
    std::size_t start = 0;
    for (int i = 1; i < number; ++i) start = host.out.find('\n', start) + 1;
    return host.out.substr(start, host.out.find('\n', start) - start);
  }
};

TEST_F(WholeRun, AnEmptyFolderCountsNothingAndEndsNormally) {
  EXPECT_EQ(runToExit(host), 0);
  EXPECT_EQ(row(1), " DOWNTALLYWARDEN V0.2");
  EXPECT_EQ(row(2), std::string(40, '-'));
  EXPECT_EQ(row(8).substr(0, 17), " 0 Files counted.");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "DW-FILE.DAT"));
  EXPECT_NE(host.out.find("\nWriting Bulletin: TOPDOWNS.ASC\n"), std::string::npos);
  EXPECT_NE(readFileBytes(dir.path / "TOPDOWNS.ASC").find("0 Files downloaded at 0 transfers.\r\n"),
            std::string::npos);
}

TEST_F(WholeRun, AnExistingStoreIsCounted) {
  std::string store;
  for (int i = 0; i < 57; ++i) {
    DownloadRecord record = makeDownloadRecord("F" + std::to_string(i) + ".ZIP", 1, 1);
    store.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  writeFileBytes(dir.path / "DW-FILE.DAT", store);
  EXPECT_EQ(runToExit(host), 0);
  EXPECT_EQ(row(8).substr(0, 18), " 57 Files counted.");
  EXPECT_EQ(readFileBytes(dir.path / "DW-FILE.DAT"), store);
  EXPECT_NE(readFileBytes(dir.path / "TOPDOWNS.ASC")
                .find(std::string(17, ' ') + "57 Files downloaded at 57 transfers.\r\n"),
            std::string::npos);
}

TEST_F(WholeRun, ADirectoryInPlaceOfTheStoreStopsWithCode5) {
  std::filesystem::create_directory(dir.path / "DW-FILE.DAT");
  writeFileBytes(dir.path / "DW-FILE.DAT" / "keep", "x");
  EXPECT_EQ(runToExit(host), 5);
  EXPECT_NE(host.out.find("\nRuntime error 005 at "), std::string::npos);
  EXPECT_NE(host.err.find("DW-FILE.DAT"), std::string::npos);
  EXPECT_EQ(readFileBytes(dir.path / "DW-FILE.DAT" / "keep"), "x");
}

TEST_F(WholeRun, HelpAndVersionTouchNothing) {
  EXPECT_EQ(runToExit(host, {"--help"}), 0);
  EXPECT_NE(host.out.find("Usage: downtallywarden"), std::string::npos);
  host.out.clear();
  EXPECT_EQ(runToExit(host, {"3 /?"}), 0);  // split as DOS splits a command line
  EXPECT_NE(host.out.find("Usage: downtallywarden"), std::string::npos);
  host.out.clear();
  EXPECT_EQ(runToExit(host, {"--version"}), 0);
  EXPECT_EQ(host.out, "DOWNTALLYWARDEN V0.2\n");
  EXPECT_TRUE(host.ops.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST_F(WholeRun, ArgumentsThatNameNoSlotAreWarnedAbout) {
  EXPECT_EQ(runToExit(host, {"7", "nine"}), 0);
  EXPECT_EQ(host.err,
            "downtallywarden: warning: 'nine' is not a conference slot number 1-200; ignored\n");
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
      {{"--help", "-x"}, 0, "Usage: downtallywarden", ""},
      {{"--version", "--bogus"}, 0, "DOWNTALLYWARDEN V0.2\n", ""},
      {{"-h"}, 0, "Usage: downtallywarden", ""},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    FakePlatform h{dir.path};
    EXPECT_EQ(runToExit(h, c.arguments), c.exitCode);
    EXPECT_EQ(h.out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(h.out, "");
    }
    EXPECT_EQ(h.err, c.err);
    EXPECT_TRUE(h.ops.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  }
  // A minus before a number is still a number: the run goes on.
  for (const char* number : {"-1", "-$1F", "-"}) {
    FakePlatform h{dir.path};
    EXPECT_EQ(runToExit(h, {number}), 0) << number;
    EXPECT_NE(h.err.find("'" + std::string(number) + "' is not a conference slot"),
              std::string::npos)
        << h.err;
  }
}

TEST_F(WholeRun, AMissingHomeDirectoryIsWarnedAboutOnceWithItsHostPath) {
  writeFileBytes(dir.path / "drive" / "NOTADIR", "x");
  struct HomeCase {
    std::string boardRoot;
    bool warned;
    bool pathShown;  // the host path it came to is in the warning
  };
  const std::string drive = (dir.path / "drive").string();
#ifdef _WIN32
  const bool unmappedDriveHasAPath = true;  // a drive letter of the host's own
#else
  const bool unmappedDriveHasAPath = false;
#endif
  std::vector<HomeCase> cases = {
      {"C:\\BBS", true, true},
      {"C:\\NOTADIR", true, true},
      {"E:\\BBS", true, unmappedDriveHasAPath},
      {"C:\\", false, false},
      {"", false, false},
  };
#ifndef _WIN32
  cases.push_back({drive + "/gone", true, true});  // a host path
#endif
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.boardRoot);
    FakePlatform h{dir.path};
    h.setEnv("DOSDRIVE_C", drive);
    h.setEnv("BOARDROOT", c.boardRoot);
    EXPECT_EQ(runToExit(h), 0);  // exit codes stay as they are
    std::size_t first = h.err.find("home directory");
    if (!c.warned) {
      EXPECT_EQ(first, std::string::npos) << h.err;
      continue;
    }
    std::string home = homeDirectoryFrom(c.boardRoot);
    std::string warning = "downtallywarden: warning: the home directory " + home;
    if (c.pathShown) warning += " (" + h.hostPathOf(home) + ")";
    warning += " is not there: ";
    EXPECT_EQ(h.err.substr(0, warning.size()), warning);
    EXPECT_EQ(h.err.find("home directory", first + 1), std::string::npos) << h.err;
  }
#ifndef _WIN32
  // The host's own words for why.
  FakePlatform h{dir.path};
  h.setEnv("DOSDRIVE_C", drive);
  h.setEnv("BOARDROOT", "C:\\NOTADIR");
  runToExit(h);
  EXPECT_NE(h.err.find("/NOTADIR) is not there: Not a directory\n"), std::string::npos) << h.err;
#endif
}

// A board whose run reads and writes every kind of file.
struct BoardRunFixture : WholeRun {
  void SetUp() override { layBoard(dir.path); }
  static void layBoard(const std::filesystem::path& root) {
    writeFileBytes(root / "udlog0.txt",
                   "03/02/2027 20:16:40 down PKZ.ZIP 20480 bytes conf:1 cps:1600 Ann Lee\r\n");
    writeFileBytes(root / "CONFER.CFG",
                   conferenceFile({slotFor("C:\\UTIL\\", "C:\\FILES\\UTIL\\")}));
    writeFileBytes(root / "FILES" / "UTIL" / "DIR1.TXT", "PKZ.ZIP  202574  Compressor\r\n");
  }
  static TestSlot slotFor(const std::string& path0, const std::string& listing) {
    TestSlot slot;
    slot.path0 = path0;
    slot.listings = {listing};
    return slot;
  }
  void prepare(FakePlatform& h) {
    h.setEnv("DOSDRIVE_C", dir.path.string());
    h.setEnv("BOARDROOT", "C:\\");
  }
};

// The lock is taken first of all; a run that finds it held says so once,
// at once (on a terminal too, before the screen), and waits.
TEST_F(BoardRunFixture, ARunWaitsForTheOtherRunsLockThenRuns) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    FakePlatform h{dir.path};
    prepare(h);
    h.setTerminal(terminal);
    h.lockHeldUntil(h.now() + 90'000);
    EXPECT_EQ(runToExit(h), 0);
    EXPECT_GE(h.millisSlept, 90'000u);
    EXPECT_LT(h.millisSlept, 90'000u + 2 * kLockRetryMillis);
    ASSERT_FALSE(h.ops.empty());
    EXPECT_EQ(h.ops[0], "lock DW-FILE.LCK");
    const std::string notice = "downtallywarden: another run holds DW-FILE.LCK (" +
                               (dir.path / "DW-FILE.LCK").string() + "); waiting for it to end\n";
    EXPECT_EQ(h.err.substr(0, notice.size()), notice);
    EXPECT_EQ(h.err.find("waiting", notice.size()), std::string::npos);  // once
    EXPECT_TRUE(std::filesystem::exists(dir.path / "DW-FILE.LCK"));
  }
}

TEST_F(BoardRunFixture, TenMinutesOfWaitingStopWithCode32AndTheScreen) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    FakePlatform h{dir.path};
    prepare(h);
    h.setTerminal(terminal);
    std::uint64_t start = h.now();
    h.lockHeldUntil(start + kLockWaitMillis + 60'000);
    EXPECT_EQ(runToExit(h), dos::kSharingViolation);
    EXPECT_GE(h.now() - start, kLockWaitMillis);
    EXPECT_LT(h.now() - start, kLockWaitMillis + 2 * kLockRetryMillis);
    EXPECT_TRUE(h.out.ends_with("Runtime error 032 at 0011:0001.\r\n")) << h.out;
    EXPECT_NE(h.out.find("DOWNTALLYWARDEN V0.2"), std::string::npos);
    EXPECT_TRUE(h.err.ends_with("downtallywarden: cannot lock DW-FILE.LCK (" +
                                (dir.path / "DW-FILE.LCK").string() +
                                "): another run has held it for 10 minutes\n"))
        << h.err;
    EXPECT_TRUE(h.ops.empty());  // nothing read or written
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path / "DW-FILE.DAT"));
}

TEST_F(BoardRunFixture, ABreakWhileWaitingEndsTheRunAndALockThatFailsStopsIt) {
  FakePlatform waiting{dir.path};
  prepare(waiting);
  waiting.lockHeldUntil(waiting.now() + kLockWaitMillis);
  waiting.breakAtMillis(waiting.now() + 5'050);
  EXPECT_EQ(runToExit(waiting), 255);
  EXPECT_LE(waiting.millisSlept, 5'050u);
  EXPECT_TRUE(waiting.ops.empty());

  FakePlatform refused{dir.path};
  prepare(refused);
  refused.failOn(Op::Lock, 1, dos::kAccessDenied);
  EXPECT_EQ(runToExit(refused), dos::kAccessDenied);
  EXPECT_TRUE(refused.out.ends_with("Runtime error 005 at 0011:0001.\r\n"));
  EXPECT_EQ(refused.ops, (std::vector<std::string>{"lock DW-FILE.LCK"}));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "DW-FILE.DAT"));
}

// Memory that runs out at any operation of a run ends in the report with
// code 8, the screen completed; the next run then leaves the board as one
// run does.
TEST_F(BoardRunFixture, MemoryRunningOutAnywhereEndsInTheReportWithCode8) {
  ScratchDir reference;
  layBoard(reference.path);
  auto snapshot = [](const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) {
        files[entry.path().lexically_relative(root).string()] = readFileBytes(entry.path());
      }
    }
    return files;
  };
  FakePlatform unfaulted{reference.path};
  unfaulted.setEnv("DOSDRIVE_C", reference.path.string());
  unfaulted.setEnv("BOARDROOT", "C:\\");
  ASSERT_EQ(runToExit(unfaulted), 0) << unfaulted.err;
  const auto expected = snapshot(reference.path);
  const int n = static_cast<int>(unfaulted.sequence.size());
  ASSERT_GT(n, 10);
  for (int k = 1; k <= n; ++k) {
    SCOPED_TRACE(k);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      std::filesystem::remove_all(entry.path());
    }
    layBoard(dir.path);
    {
      // Its files closed before the next run, as at a process's end.
      FakePlatform h{dir.path};
      prepare(h);
      h.outOfMemoryAt(k);
      EXPECT_EQ(runToExit(h), dos::kNotEnoughMemory);
      EXPECT_TRUE(h.out.ends_with("Runtime error 008 at 0011:0002.\r\n")) << h.out;
      // From the lock on, the screen is drawn before anything can fail.
      if (k > 1) {
        EXPECT_EQ(h.out.find("DOWNTALLYWARDEN V0.2"), 1u);
      }
      EXPECT_TRUE(h.err.ends_with(
          "downtallywarden: cannot allocate memory for the run: not enough memory\n"))
          << h.err;
    }
    FakePlatform next{dir.path};
    prepare(next);
    EXPECT_EQ(runToExit(next), 0) << next.err;
    EXPECT_TRUE(snapshot(dir.path) == expected) << "the next run left another board";
  }
}

}  // namespace
}  // namespace dtw
