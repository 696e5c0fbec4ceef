/*
 * Lays out a board on the scratch drive and runs the built program in its home directory.
 * copyBoard comes first, since run, start and appendLog need the home to exist. The program finds
 * the board through the environment alone, which maps drive C: to the scratch folder.
 */
#include "tests/e2e/board_run.h"

#include <fstream>

namespace dtw::e2e {

std::vector<testing::TestSlot> tinyBoardSlots() {
  testing::TestSlot main;
  main.path0 = "C:\\BBS\\MAIN\\";
  main.listings = {"C:\\BBS\\FILES\\UTIL\\", "C:\\BBS\\FILES\\UTIL\\"};
  // Listings are numbered from 1, so this keeps the second UTIL listing.
  main.keep = {2};
  testing::TestSlot games;
  games.path0 = "C:\\BBS\\GAMES\\";
  games.listings = {"C:\\BBS\\FILES\\GAMES\\", "D:\\CDROM\\"};
  testing::TestSlot closed;
  // The empty path is what marks the slot as not in use.
  closed.path0 = "";
  closed.listings = {"C:\\BBS\\FILES\\GAMES\\"};
  return {main, games, closed};
}

void BoardRun::copyBoard(const std::vector<testing::TestSlot>& slots, const std::string& board) {
  copyTree(std::filesystem::path(DTW_SOURCE_DIR) / "tests" / "e2e" / "boards" / board, drive);
  // Written after the copy, so the configuration matches the slots given.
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
  // Written byte for byte: the caller supplies the line ends, and may leave the last line
  // unfinished.
  log.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

}  // namespace dtw::e2e
