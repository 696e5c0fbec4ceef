// The program on a real terminal: a tmux pane of 80x25 must end up showing
// the screen that a piped run dumps, and bytes from the board's files (an
// escape sequence, a CP437 box character) must reach the terminal as their
// glyphs, never as control sequences or raw bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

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
  ~TmuxServer() { std::system(command("kill-server").c_str()); }
};

class Terminal : public BoardRun {
 protected:
  // The tiny board with a fourth conference whose listing directory has the
  // hostile bytes in its name (it does not exist: row 9 shows it all the
  // same), and node 9, which has no log, keeping them in its marker.
  void prepareBoard() {
    std::vector<testing::TestSlot> slots = tinyBoardSlots();
    testing::TestSlot doors;
    doors.path0 = "C:\\BBS\\DOORS\\";
    doors.listings = {"C:\\BBS\\" + kHostile + "ARC\\"};
    slots.push_back(doors);
    copyBoard(slots);
    putFile("BBS/DW-LAST.DAT", testing::markerFile({{9, kHostile + "03/01/2027 23:59:59"}}));
  }
};

TEST_F(Terminal, ShowsTheScreenOfThePipedRunWithFileBytesAsGlyphs) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  prepareBoard();
  const fs::path twin = scratch.path / "twin";
  copyTree(drive, twin);
  BinaryRun piped = run();
  ASSERT_EQ(piped.exitCode, 0) << piped.err;

  TmuxServer tmux;
  tmux.socket = scratch.path / "tmux.socket";
  tmux.config = scratch.path / "tmux.conf";
  // No status line: the pane is the whole 80x25 window.
  std::ofstream(tmux.config) << "set -g status off\n";
  const fs::path done = scratch.path / "exit-code";
  const fs::path script = scratch.path / "run.sh";
  std::string environment = "TERM=\"$TERM\" LANG=C.UTF-8 LC_ALL=C.UTF-8";
  for (const auto& [name, value] : boardEnvironment(twin)) {
    environment += " " + name + "=" + quoted(value);
  }
  std::ofstream(script) << "cd " << quoted((twin / "BBS").string()) << "\n"
                        << "env -i " << environment << " " << quoted(DTW_BINARY) << "\n"
                        << "echo $? >" << quoted(done.string() + ".tmp") << " && mv "
                        << quoted(done.string() + ".tmp") << " " << quoted(done.string()) << "\n"
                        << "exec sleep 3600\n";
  std::string started = commandOutput(
      tmux.command("new-session -d -x 80 -y 25 -s dtw " + quoted("sh " + script.string())));
  ASSERT_EQ(started, "");
  ASSERT_EQ(commandOutput(tmux.command("display -p -t dtw '#{pane_width}x#{pane_height}'")),
            "80x25\n");

  // However slow the machine, the run ends; the limit only keeps a broken
  // run from hanging the suite.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(done) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string pane = commandOutput(tmux.command("capture-pane -p -t dtw"));
  ASSERT_TRUE(fs::exists(done)) << "the run in the terminal did not end; the pane shows:\n" << pane;
  std::string paneWithAttributes = commandOutput(tmux.command("capture-pane -p -e -t dtw"));
  std::string exitCode;
  std::ifstream(done) >> exitCode;
  EXPECT_EQ(exitCode, "0");

  std::vector<std::string> shown = screenLines(pane);
  std::vector<std::string> dumped = screenLines(piped.out);
  EXPECT_EQ(shown, dumped) << "the pane:\n" << pane << "the dump:\n" << piped.out;
  ASSERT_GE(shown.size(), 11u);
  EXPECT_EQ(shown[0], " DOWNTALLYWARDEN V0.2");
  EXPECT_EQ(shown[4], " Checking Node:9");
  EXPECT_EQ(shown[5], " READING Timefile:" + kHostileGlyphs + "03/01/2027 23:59:59");
  EXPECT_EQ(shown[6].substr(0, 19), " SCANNING FOR FILE ");
  EXPECT_EQ(shown[7], " 3 Files counted.");
  EXPECT_EQ(shown[8], " C:\\BBS\\" + kHostileGlyphs + "ARC\\DIR1.txt");
  EXPECT_EQ(shown[9], " Updating DIR-FILES [|]");
  EXPECT_EQ(shown[10], "Writing Bulletin: TOPDOWNS.ASC");
  // The sequence did not colour anything: the pane holds plain cells only,
  // and neither byte came through undecoded (no glyph on this screen has
  // 0xBA in its UTF-8 form).
  EXPECT_EQ(paneWithAttributes.find('\x1b'), std::string::npos) << paneWithAttributes;
  EXPECT_EQ(pane.find('\x1b'), std::string::npos);
  EXPECT_EQ(pane.find('\xba'), std::string::npos);
}

}  // namespace
}  // namespace dtw::e2e
