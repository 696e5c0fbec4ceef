#include "tests/e2e/board_run.h"

#include <fstream>

namespace dtw::e2e {

std::vector<testing::TestSlot> tinyBoardSlots() {
  testing::TestSlot main;
  main.path0 = "C:\\BBS\\MAIN\\";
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
    ASSERT_EQ(run().exitCode, 0);
  }
  for (const auto& [node, lines] : board.appended) appendLog(node, lines);
  if (!board.directoryInTheWay.empty()) {
    std::filesystem::create_directory(home() / board.directoryInTheWay);
  }
}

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

int BoardRun::start(const std::vector<std::string>& arguments) {
  return startBinary(BinaryCall{home(), boardEnvironment(drive), arguments});
}

void BoardRun::putFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories((drive / path).parent_path());
  testing::writeFileBytes(drive / path, bytes);
}

void BoardRun::appendLog(int node, std::string_view lines) {
  std::ofstream log(home() / ("udlog" + std::to_string(node) + ".txt"),
                    std::ios::binary | std::ios::app);
  log.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

}  // namespace dtw::e2e
