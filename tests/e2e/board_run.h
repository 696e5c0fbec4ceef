// Whole runs of the built program on a scratch copy of a small board. The
// board's drive C: is a folder of the scratch directory; its home is C:\BBS,
// where the run also keeps its own files, as a sysop's nightly job would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/binary_run.h"
#include "tests/support/board_files.h"
#include "tests/support/scratch_dir.h"

namespace dtw::e2e {

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

// The conferences of the tiny board: slot 1 annotates UTIL\DIR1 and keeps
// UTIL\DIR2, slot 2 annotates GAMES\DIR1 and names a listing on drive D:,
// which the board does not have; slot 3 is not in use although it names
// GAMES\. Nodes 0 and 1 have logged downloads (node 1 is still writing its
// last line), node 4 only calls; the other nodes have no log.
std::vector<testing::TestSlot> tinyBoardSlots();

// The boards of the golden whole runs: the tiny board, run once before or
// not, with new lines in its logs, a directory in the way of a file.
struct GoldenBoard {
  std::string name;  // the folder below tests/e2e/golden/
  bool ranBefore;    // the board had one run, without arguments, before
  std::vector<std::pair<int, std::string>> appended;  // then these lines reached node logs
  std::string directoryInTheWay;       // then a directory stands where this home file would go
  std::vector<std::string> arguments;  // of the run under test
};
void PrintTo(const GoldenBoard& board, std::ostream* os);
const std::vector<GoldenBoard>& goldenBoards();

// The second night on the tiny board: node 0 has a new caller, and node 1
// has finished the line it was writing during the first run.
const std::vector<std::pair<int, std::string>>& secondNight();

class BoardRun : public ::testing::Test {
 protected:
  // Copies tests/e2e/boards/<board> to a drive folder of the scratch
  // directory (the committed board is never run on) and writes its
  // CONFER.CFG.
  void copyBoard(const std::vector<testing::TestSlot>& slots = tinyBoardSlots(),
                 const std::string& board = "tiny");

  // The whole environment of a run on the board at drive.
  static std::map<std::string, std::string> boardEnvironment(const std::filesystem::path& drive);
  BinaryRun run(const std::vector<std::string>& arguments = {});
  int start(const std::vector<std::string>& arguments = {});

  std::filesystem::path home() const { return drive / "BBS"; }
  // Every file of the drive, by its path below it ("BBS/DW-FILE.DAT").
  Tree tree() const { return snapshotTree(drive); }
  void putFile(const std::string& path, std::string_view bytes);
  // The golden board as the run meets it: copied, run once when it says so,
  // the nodes' new lines appended, a directory put where it wants one.
  void layGoldenBoard(const GoldenBoard& board);
  void appendLog(int node, std::string_view lines);

  testing::ScratchDir scratch;
  std::filesystem::path drive = scratch.path / "C";
};

using testing::crlf;

// Whether this is Windows under Wine, on a Linux file system: its links
// are Linux links, made on Linux (onLinux), and it removes the file a link
// leads to, not the link.
bool underWine();
#ifdef _WIN32
// Runs a shell line on the Linux below Wine, in folder; a reason when this
// host has no Linux below it or the line did not finish.
std::optional<std::string> onLinux(const std::string& line, const std::filesystem::path& folder);
#endif
// A symbolic link at `at` to target (relative to at's folder), or why the
// host cannot make one.
std::optional<std::string> symbolicLink(const std::filesystem::path& target,
                                        const std::filesystem::path& at);

}  // namespace dtw::e2e
