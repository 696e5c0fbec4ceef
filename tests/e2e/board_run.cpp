/*
 * Lays small boards on a scratch drive and runs the built program on them. copyBoard comes first:
 * it fills the drive and writes CONFER.CFG, after which putFile and appendLog change the board,
 * and run or start launches the program from its home. The tables of slots, log lines and golden
 * boards are the data that layGoldenBoard works from. Symbolic links are made by the host itself,
 * or under Wine by a Linux shell.
 */
#include "tests/e2e/board_run.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <system_error>

namespace dtw::e2e {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

using UnixName = char* (*)(const wchar_t*);

// Wine's kernel32 exports this function and Windows' own does not, so a null result also tells
// that Wine is absent.
UnixName wineUnixName() {
  return reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

}  // namespace

bool underWine() {
  return wineUnixName() != nullptr;
}

// Wine makes no symbolic links, and its folders are blind to letter case;
// the Linux file system it runs on is neither. The line is looked for by
// the file it makes at its end: Wine cannot wait for a Linux program.
std::optional<std::string> onLinux(const std::string& line, const fs::path& folder) {
  fs::create_directories(folder);
  UnixName unixName = wineUnixName();
  char* unixFolder = unixName != nullptr ? unixName(folder.wstring().c_str()) : nullptr;
  if (unixFolder == nullptr) return std::string("a Windows host without Wine's Linux below it");
  // The marker is made only when line succeeds, so a failing line shows as one that did not
  // finish. line stands inside double quotes and the folder inside single ones, so neither may
  // hold its own kind.
  std::string shell =
      "/bin/sh -c \"cd '" + std::string(unixFolder) + "' && " + line + " && : > LINUXDONE\"";
  HeapFree(GetProcessHeap(), 0, unixFolder);
  std::wstring command = fs::path(shell).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return std::string("no Linux shell to start from here");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // 250 tries, 20 ms apart, wait about five seconds.
  for (int tries = 0; tries < 250; ++tries) {
    if (fs::exists(folder / "LINUXDONE")) {
      fs::remove(folder / "LINUXDONE");
      return std::nullopt;
    }
    Sleep(20);
  }
  return "the Linux shell line did not finish: " + line;
}
#else
bool underWine() {
  return false;
}
#endif

std::optional<std::string> symbolicLink(const fs::path& target, const fs::path& at) {
  if (underWine()) {
#ifdef _WIN32
    return onLinux("ln -s '" + target.generic_string() + "' '" + at.filename().string() + "'",
                   at.parent_path());
#endif
  }
  fs::create_directories(at.parent_path());
  std::error_code error;
  fs::create_symlink(target, at, error);
  if (error) return "this host makes no symbolic links (" + error.message() + ")";
  return std::nullopt;
}

std::vector<testing::TestSlot> tinyBoardSlots() {
  testing::TestSlot main;
  main.path0 = "C:\\BBS\\MAIN\\";
  // One folder twice: the position tells DIR1 from DIR2, and keep names the second.
  main.listings = {"C:\\BBS\\FILES\\UTIL\\", "C:\\BBS\\FILES\\UTIL\\"};
  main.keep = {2};
  testing::TestSlot games;
  games.path0 = "C:\\BBS\\GAMES\\";
  games.listings = {"C:\\BBS\\FILES\\GAMES\\", "D:\\CDROM\\"};
  testing::TestSlot closed;
  closed.path0 = "";
  closed.listings = {"C:\\BBS\\FILES\\GAMES\\"};
  return {main, games, closed};
}

// Node 1's text starts inside a number, where its log broke off on the first night, so it must be
// appended with no line break before it.
const std::vector<std::pair<int, std::string>>& secondNight() {
  static const std::vector<std::pair<int, std::string>> lines = {
      {0, crlf({
              "03/03/2027 07:02:10 login  Rita Vance  14400 baud",
              "03/03/2027 07:03:55 down TETRIX.ZIP 40960 bytes conf:2 cps:1605 Rita Vance",
              "03/03/2027 07:06:41 down QEDIT3.ZIP 98304 bytes conf:1 cps:1599 Rita Vance",
              "03/03/2027 07:09:12 logoff Rita Vance  7 min",
          })},
      {1, "0688 bytes conf:1 cps:3300 Tom Okafor\r\n" +
              crlf({"03/02/2027 21:55:09 logoff Tom Okafor  15 min"})},
  };
  return lines;
}

void PrintTo(const GoldenBoard& board, std::ostream* os) {
  *os << board.name;
}

// Other tests pick rows by index, such as 1 and 2, so a new row belongs at the end.
const std::vector<GoldenBoard>& goldenBoards() {
  static const std::vector<GoldenBoard> boards = {
      {"first-run", false, {}, "", {}},
      {"unchanged-logs", true, {}, "", {}},
      {"new-log-lines", true, secondNight(), "", {}},
      {"excluded-slot", false, {}, "", {"2", "x"}},
      {"stop-at-bulletin", true, secondNight(), "TOPDOWNS.NEW", {}},
      {"stop-at-markers", false, {}, "DW-LAST.DAT", {}},
  };
  return boards;
}

void BoardRun::layGoldenBoard(const GoldenBoard& board) {
  copyBoard();
  if (board.ranBefore) {
    // A failed ASSERT leaves only this function; the caller goes on.
    ASSERT_EQ(run().exitCode, 0);
  }
  // Appended only after the first run, so that these lines are new to the store; the directory
  // comes last, or it would stand in that run's way.
  for (const auto& [node, lines] : board.appended) appendLog(node, lines);
  if (!board.directoryInTheWay.empty()) {
    std::filesystem::create_directory(home() / board.directoryInTheWay);
  }
}

// The copy throws on files already there, so a drive takes one board.
void BoardRun::copyBoard(const std::vector<testing::TestSlot>& slots, const std::string& board) {
  copyTree(std::filesystem::path(DTW_SOURCE_DIR) / "tests" / "e2e" / "boards" / board, drive);
  putFile("BBS/CONFER.CFG", testing::conferenceFile(slots));
}

std::map<std::string, std::string> BoardRun::boardEnvironment(const std::filesystem::path& drive) {
  return {{"BOARDROOT", "C:\\BBS"}, {"DOSDRIVE_C", drive.string()}};
}

BinaryRun BoardRun::run(const std::vector<std::string>& arguments) {
  return runBinary(BinaryCall{home(), boardEnvironment(drive), arguments});
}

// Returns a pid that the caller must pass to waitBinary.
int BoardRun::start(const std::vector<std::string>& arguments) {
  return startBinary(BinaryCall{home(), boardEnvironment(drive), arguments});
}

void BoardRun::putFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories((drive / path).parent_path());
  testing::writeFileBytes(drive / path, bytes);
}

// Binary mode keeps the CR LF pairs as given on Windows too; the file is made when the node has no
// log yet.
void BoardRun::appendLog(int node, std::string_view lines) {
  std::ofstream log(home() / ("udlog" + std::to_string(node) + ".txt"),
                    std::ios::binary | std::ios::app);
  log.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

}  // namespace dtw::e2e
