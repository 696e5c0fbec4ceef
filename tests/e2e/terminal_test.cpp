// The program on a real terminal: it draws on the terminal's alternate
// screen and, however it ends, leaves it for the normal screen, where the
// command line it was started from is still in place, followed by the
// screen that a piped run dumps. Bytes from the board's files (an escape
// sequence, a CP437 box character) must reach the terminal as their glyphs,
// never as control sequences or raw bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "fileio/buffers.h"
#include "formats/marker_file.h"
#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

// Red text, then a double vertical bar: both must show as glyphs, "←[31m║".
const std::string kHostile = "\x1b[31m\xba";
const std::string kHostileGlyphs = "←[31m║";

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The stdout of a shell command.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// Screen rows as lines, trailing blanks and trailing empty rows dropped.
std::vector<std::string> screenLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A tmux server of the test's own, its socket in the scratch directory; it
// goes, with its pane, when the test ends, passed or not.
struct TmuxServer {
  fs::path socket;
  fs::path config;
  std::string command(const std::string& arguments) const {
    return "env -u TMUX LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -S " + quoted(socket.string()) +
           " -f " + quoted(config.string()) + " " + arguments + " 2>&1";
  }
  // A format of tmux's own about the pane, e.g. "#{alternate_on}".
  std::string pane(const std::string& format) const {
    std::string value = commandOutput(command("display -p -t dtw " + quoted(format)));
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  ~TmuxServer() { std::system(command("kill-server").c_str()); }
};

// What the pane's shell shows before it starts the program, standing for the
// sysop's command line.
const std::string kCommandLine = "sysop@board:~$ downtallywarden";

class Terminal : public BoardRun {
 protected:
  // The tiny board with a fourth conference whose listing directory has the
  // hostile bytes in its name (it does not exist: row 9 shows it all the
  // same), and node 9, which has no log, keeping them in its marker.
  void prepareBoard() {
    std::vector<testing::TestSlot> slots = tinyBoardSlots();
    testing::TestSlot doors;
    doors.path0 = "C:\\BBS\\DOORS\\";
    // A listing in a folder whose name holds those bytes, then one in a
    // folder that is not there: the screen keeps naming the first.
    doors.listings = {"C:\\BBS\\" + kHostile + "ARC\\", "C:\\BBS\\" + kHostile + "GONE\\"};
    slots.push_back(doors);
    copyBoard(slots);
    putFile("BBS/" + kHostile + "ARC/DIR1.TXT", "DOOR.ZIP a door\r\n");
    // A marker file says logs were counted: its store beside it.
    putFile("BBS/DW-LAST.DAT", testing::markerFile({{9, kHostile + "03/01/2027 23:59:59"}}));
    putFile("BBS/DW-FILE.DAT", "");
  }

  // Starts the program on the board at `board` in a tmux pane of 80x25 of
  // its own, below kCommandLine. A break in the pane does not end its shell:
  // the exit code is written to `done` and the pane stays as it is.
  void startInPane(TmuxServer& tmux, const fs::path& board) {
    tmux.socket = scratch.path / "tmux.socket";
    tmux.config = scratch.path / "tmux.conf";
    // No status line: the pane is the whole 80x25 window.
    std::ofstream(tmux.config) << "set -g status off\n";
    const fs::path script = scratch.path / "run.sh";
    std::string environment = "TERM=\"$TERM\" LANG=C.UTF-8 LC_ALL=C.UTF-8";
    for (const auto& [name, value] : boardEnvironment(board)) {
      environment += " " + name + "=" + quoted(value);
    }
    std::ofstream(script) << "trap : INT\n"
                          << "cd " << quoted((board / "BBS").string()) << "\n"
                          << "printf '%s\\n' " << quoted(kCommandLine) << "\n"
                          << "env -i " << environment << " " << quoted(DTW_BINARY) << "\n"
                          << "echo $? >" << quoted(done.string() + ".tmp") << " && mv "
                          << quoted(done.string() + ".tmp") << " " << quoted(done.string()) << "\n"
                          << "exec sleep 3600\n";
    std::string started = commandOutput(
        tmux.command("new-session -d -x 80 -y 25 -s dtw " + quoted("sh " + script.string())));
    ASSERT_EQ(started, "");
    ASSERT_EQ(tmux.pane("#{pane_width}x#{pane_height}"), "80x25");
  }

  // Waits for the run in the pane to end (the limit only keeps a broken run
  // from hanging the suite); its exit code, or "" if it never ended.
  std::string waitForExitCode() {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(done) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string exitCode;
    std::ifstream(done) >> exitCode;
    return exitCode;
  }

  // The program's pid while the pane's shell runs it, or -1.
  static int programPid(const TmuxServer& tmux) {
    std::string shell = tmux.pane("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    int pid = -1;
    return children >> pid ? pid : -1;
  }

  fs::path done = scratch.path / "exit-code";
};

TEST_F(Terminal, ShowsTheScreenOfThePipedRunBelowTheCommandLineWithFileBytesAsGlyphs) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  prepareBoard();
  const fs::path twin = scratch.path / "twin";
  copyTree(drive, twin);
  BinaryRun piped = run();
  ASSERT_EQ(piped.exitCode, 0) << piped.err;

  TmuxServer tmux;
  startInPane(tmux, twin);
  std::string exitCode = waitForExitCode();
  std::string pane = commandOutput(tmux.command("capture-pane -p -t dtw"));
  ASSERT_NE(exitCode, "") << "the run in the terminal did not end; the pane shows:\n" << pane;
  std::string paneWithAttributes = commandOutput(tmux.command("capture-pane -p -e -t dtw"));
  EXPECT_EQ(exitCode, "0");
  EXPECT_EQ(tmux.pane("#{alternate_on}"), "0");

  // The normal screen: the command line, then the final screen, as dumped.
  // The warnings were held back until then and follow it, their count last.
  std::vector<std::string> shown = screenLines(pane);
  std::vector<std::string> dumped = screenLines(piped.out);
  dumped.insert(dumped.begin(), kCommandLine);
  ASSERT_GT(shown.size(), dumped.size()) << "the pane:\n" << pane;
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + std::ssize(dumped)), dumped)
      << "the pane:\n"
      << pane << "the dump:\n"
      << piped.out;
  EXPECT_TRUE(shown[dumped.size()].starts_with("downtallywarden: warning: ")) << pane;
  ASSERT_TRUE(piped.err.ends_with("downtallywarden: 2 warnings\n")) << piped.err;
  EXPECT_EQ(shown.back(), "downtallywarden: 2 warnings") << pane;
  ASSERT_GE(shown.size(), 12u);
  EXPECT_EQ(shown[1], " DOWNTALLYWARDEN V0.2");
  EXPECT_EQ(shown[5], " Checking Node:9");
  EXPECT_EQ(shown[6], " READING Timefile:" + kHostileGlyphs + "03/01/2027 23:59:59");
  EXPECT_EQ(shown[7].substr(0, 19), " SCANNING FOR FILE ");
  EXPECT_EQ(shown[8], " 3 Files counted.");
  EXPECT_EQ(shown[9], " C:\\BBS\\" + kHostileGlyphs + "ARC\\DIR1.txt");
  EXPECT_EQ(shown[10], " Updating DIR-FILES [|]");
  EXPECT_EQ(shown[11], "Writing Bulletin: TOPDOWNS.ASC");
  // The sequence did not colour anything: the pane holds plain cells only,
  // and neither byte came through undecoded (no glyph on this screen has
  // 0xBA in its UTF-8 form).
  EXPECT_EQ(paneWithAttributes.find('\x1b'), std::string::npos) << paneWithAttributes;
  EXPECT_EQ(pane.find('\x1b'), std::string::npos);
  EXPECT_EQ(pane.find('\xba'), std::string::npos);
}

// Ctrl-C typed while node 0's long log is being counted: the live screen is
// on the alternate screen until then, and the break leaves it.
TEST_F(Terminal, ABreakLeavesTheAlternateScreen) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  copyBoard();
  constexpr std::size_t kLogSize = std::size_t{32} << 20;
  std::string line = "03/02/2027 21:00:00 down PKZ204G.ZIP 202574 bytes conf:1 cps:1610 Rita\r\n";
  std::string log;
  log.reserve(kLogSize + line.size());
  while (log.size() < kLogSize) log += line;
  putFile("BBS/udlog0.txt", log);
  const fs::path logPath = fs::canonical(home() / "udlog0.txt");

  TmuxServer tmux;
  startInPane(tmux, drive);
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  long long offset = -1;
  while (std::chrono::steady_clock::now() < giveUp && !fs::exists(done)) {
    offset = readOffset(programPid(tmux), logPath);
    if (offset >= static_cast<long long>(2 * kReadBufferSize)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(offset, static_cast<long long>(2 * kReadBufferSize))
      << "the program was never seen reading node 0's log";
  EXPECT_EQ(tmux.pane("#{alternate_on}"), "1");
  ASSERT_EQ(commandOutput(tmux.command("send-keys -t dtw C-c")), "");

  std::string exitCode = waitForExitCode();
  std::string pane = commandOutput(tmux.command("capture-pane -p -t dtw"));
  ASSERT_NE(exitCode, "") << "the run in the terminal did not end; the pane shows:\n" << pane;
  EXPECT_EQ(exitCode, "255");
  EXPECT_EQ(tmux.pane("#{alternate_on}"), "0");
  std::vector<std::string> shown = screenLines(pane);
  ASSERT_GE(shown.size(), 4u) << pane;
  EXPECT_EQ(shown[0], kCommandLine);
  EXPECT_EQ(shown[1], " DOWNTALLYWARDEN V0.2");
  EXPECT_EQ(shown[5], " Checking Node:0") << pane;
  EXPECT_EQ(shown.back(), "downtallywarden: stopped by a break");
}

}  // namespace
}  // namespace dtw::e2e
