#include "screen/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/memory_platform.h"

namespace dtw {
namespace {

using testing::exitCodeOf;
using testing::MemoryPlatform;

struct ConsoleTest : ::testing::Test {
  MemoryPlatform host;
};

TEST_F(ConsoleTest, APipeGetsNothingUntilTheEndThenTheDump) {
  Console console(host);
  clearScreen(console);
  writeText(console, "hello");
  EXPECT_EQ(host.out, "");
  EXPECT_EQ(exitCodeOf([&] { endRun(console, 0); }), 0);
  EXPECT_EQ(host.out, "hello\n");
}

TEST_F(ConsoleTest, ATerminalIsRedrawnAtABoundedRate) {
  host.setTerminal(true);
  Console console(host);
  clearScreen(console);
  std::size_t afterFirstDraw = host.out.size();
  EXPECT_GT(afterFirstDraw, 0u);
  int clockReads = host.clockReads;
  for (int i = 0; i < 1000; ++i) writeText(console, "x");
  EXPECT_EQ(host.out.size(), afterFirstDraw);  // no time has passed
  EXPECT_LE(host.clockReads - clockReads, 1000 / kChangesPerClockRead);
  host.advanceClock(kRedrawIntervalMillis);
  // The clock is read at every kChangesPerClockRead-th change: the redraw
  // comes within that many.
  for (int i = 0; i < kChangesPerClockRead; ++i) writeText(console, "y");
  EXPECT_GT(host.out.size(), afterFirstDraw);
}

// The live screen is drawn on the alternate screen; every way a run ends
// leaves it and writes the final screen on the normal screen as a pipe gets
// it, with what follows it (held warnings, the report) after.
TEST_F(ConsoleTest, ATerminalLeavesTheAlternateScreenAndDumpsTheFinalScreen) {
  const std::string enter(kEnterAlternateScreen), leave(kLeaveAlternateScreen);
  struct Ending {
    const char* name;
    int code;
    std::function<void(Console&, MemoryPlatform&)> end;
    std::string afterDump;
    std::string err;
  };
  const std::vector<Ending> endings = {
      {"normal end", 0, [](Console& c, MemoryPlatform&) { endRun(c, 0); }, "\n",
       "downtallywarden: warning: odd\ndowntallywarden: 1 warning\n"},
      {"break at a screen write", 255,
       [](Console& c, MemoryPlatform& h) {
         h.breakAfterReads(0);
         writeText(c, "more");
       },
       "^C\n",
       "downtallywarden: warning: odd\ndowntallywarden: 1 warning\n"
       "downtallywarden: stopped by a break\n"},
      {"break at a line read", 255,
       [](Console& c, MemoryPlatform& h) {
         h.breakAfterReads(0);
         checkBreak(c);
       },
       "\n",
       "downtallywarden: warning: odd\ndowntallywarden: 1 warning\n"
       "downtallywarden: stopped by a break\n"},
      {"run-time error", 5,
       [](Console& c, MemoryPlatform&) {
         stopWithError(c, 0x00210001, "open", "DW-FILE.DAT", HostStatus{5, {}, "Denied"});
       },
       "\nRuntime error 005 at 0021:0001.\r\n",
       "downtallywarden: warning: odd\ndowntallywarden: 1 warning\n"
       "downtallywarden: cannot open DW-FILE.DAT: Denied\n"},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    MemoryPlatform h;
    h.setTerminal(true);
    Console c(h);
    clearScreen(c);
    writeText(c, "working");
    ASSERT_EQ(h.out.rfind(enter, 0), 0u) << h.out;
    warn(c, "odd");
    EXPECT_EQ(exitCodeOf([&] { ending.end(c, h); }), ending.code);
    std::string tail = leave + "working" + ending.afterDump;
    ASSERT_GE(h.out.size(), tail.size());
    EXPECT_EQ(h.out.substr(h.out.size() - tail.size()), tail);
    EXPECT_EQ(h.out.find(leave), h.out.size() - tail.size());  // left once, at the end
    EXPECT_EQ(h.err, ending.err);
  }
}

// A run that ends before anything is drawn (a break while it waits for
// another run) never entered the alternate screen and leaves none.
TEST_F(ConsoleTest, ATerminalThatWasNeverDrawnIsNotLeft) {
  host.setTerminal(true);
  Console console(host);
  host.breakAfterReads(0);
  EXPECT_EQ(exitCodeOf([&] { clearScreen(console); }), 255);
  EXPECT_EQ(host.out, "^C\n");
}

TEST_F(ConsoleTest, OnATerminalWarningsWaitForTheFinalScreen) {
  host.setTerminal(true);
  Console console(host);
  writeText(console, "x");
  warn(console, "odd argument");
  EXPECT_EQ(host.err, "");
  EXPECT_EQ(exitCodeOf([&] { endRun(console, 0); }), 0);
  EXPECT_EQ(host.err, "downtallywarden: warning: odd argument\ndowntallywarden: 1 warning\n");
}

// In a pipe each warning goes out at once and the count comes last; a run
// without warnings says nothing of them.
TEST_F(ConsoleTest, TheLastLineOnStderrCountsTheWarnings) {
  for (int warnings : {0, 1, 2, 11}) {
    SCOPED_TRACE(warnings);
    MemoryPlatform h;
    Console c(h);
    std::string expected;
    for (int i = 0; i < warnings; ++i) {
      warn(c, "w" + std::to_string(i));
      expected += "downtallywarden: warning: w" + std::to_string(i) + "\n";
      EXPECT_EQ(h.err, expected);
    }
    EXPECT_EQ(c.warnings(), warnings);
    EXPECT_EQ(exitCodeOf([&] { endRun(c, 0); }), 0);
    if (warnings == 1) expected += "downtallywarden: 1 warning\n";
    if (warnings > 1) expected += "downtallywarden: " + std::to_string(warnings) + " warnings\n";
    EXPECT_EQ(h.err, expected);
  }
}

TEST_F(ConsoleTest, RuntimeErrorReportFollowsTheScreen) {
  Console console(host);
  writeText(console, "row one");
  HostStatus status{5, "/board/DW-FILE.DAT", "Is a directory"};
  EXPECT_EQ(exitCodeOf([&] { stopWithError(console, 0x00210001, "open", "DW-FILE.DAT", status); }),
            5);
  EXPECT_EQ(host.out, "row one\nRuntime error 005 at 0021:0001.\r\n");
  EXPECT_EQ(host.err,
            "downtallywarden: cannot open DW-FILE.DAT (/board/DW-FILE.DAT): Is a directory\n");
}

TEST_F(ConsoleTest, BreakAtAScreenWriteShowsCtrlC) {
  Console console(host);
  writeText(console, "working");
  host.breakAfterReads(0);
  EXPECT_EQ(exitCodeOf([&] { writeText(console, "more"); }), 255);
  EXPECT_EQ(host.out, "working^C\n");
}

TEST_F(ConsoleTest, BreakAtALineReadShowsNothingAndWaitsForACommit) {
  Console console(host);
  writeText(console, "working");
  host.breakAfterReads(0);
  {
    BreakDeferral commit(console);
    checkBreak(console);  // must not end the run inside the commit
  }
  EXPECT_EQ(exitCodeOf([&] { checkBreak(console); }), 255);
  EXPECT_EQ(host.out, "working\n");
}

// A name or path from a damaged CONFER.CFG or log must not reach the
// sysop's terminal as an escape sequence: every line on stderr, whichever
// way it is written, shows control bytes in caret form.
TEST_F(ConsoleTest, NoControlByteReachesStderrRaw) {
  EXPECT_EQ(caretForm(std::string("a\x1B[2Jb\x7F\0\t\x1F\x80^", 12)), "a^[[2Jb^?^@^I^_\x80^");
  const std::string evil = "C:\\BBS\x1B]0;owned\x07\\DIR1.TXT";
  const std::string shown = "C:\\BBS^[]0;owned^G\\DIR1.TXT";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    MemoryPlatform h;
    h.setTerminal(terminal);
    Console c(h);
    notice(c, "waiting for " + evil);
    warn(c, "cannot open " + evil);
    int code = exitCodeOf([&] {
      stopWithError(c, 0x00320001, "create", evil, HostStatus{5, "/srv/" + evil, "Denied\r"});
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(h.err, "downtallywarden: waiting for " + shown +
                         "\ndowntallywarden: warning: cannot open " + shown +
                         "\ndowntallywarden: 1 warning\ndowntallywarden: cannot create " + shown +
                         " (/srv/" + shown + "): Denied^M\n");
  }
}

}  // namespace
}  // namespace dtw
