// A listing path in CONFER.CFG that climbs above its drive's root with ".."
// names no file on DOS (path not found), so the run never rewrites a file
// outside the folder that stands for the drive; "." and a ".." that stays on
// the drive name the folder they would on DOS.
#include <gtest/gtest.h>

#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

class OutsideTheDrive : public BoardRun {};

TEST_F(OutsideTheDrive, ADotDotAboveTheDriveRootNamesNoListing) {
  const fs::path source = fs::path(DTW_SOURCE_DIR) / "tests/e2e/boards/tiny/BBS/FILES/UTIL";
  const std::string listing = testing::readFileBytes(source / "DIR1.TXT");
  testing::TestSlot slot;
  slot.listings = {"C:\\..\\OUTSIDE\\", "C:\\BBS\\..\\..\\..\\OUTSIDE\\",
                   "C:\\BBS\\.\\FILES\\GAMES\\..\\UTIL\\"};
  copyBoard({slot});
  testing::writeFileBytes(scratch.path / "OUTSIDE/DIR1.TXT", listing);
  testing::writeFileBytes(scratch.path / "OUTSIDE/DIR2.TXT", listing);
  const std::string entry = "PKZ204G.ZIP  202574 02-01-27  PKZ 2.04g\r\n";
  putFile("BBS/FILES/UTIL/DIR3.TXT", entry);

  BinaryRun result = run();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(testing::readFileBytes(scratch.path / "OUTSIDE/DIR1.TXT"), listing);
  EXPECT_EQ(testing::readFileBytes(scratch.path / "OUTSIDE/DIR2.TXT"), listing);
  EXPECT_FALSE(fs::exists(scratch.path / "OUTSIDE/DIR1.NEW"));
  EXPECT_FALSE(fs::exists(scratch.path / "OUTSIDE/DIR2.NEW"));
  // The third stays on the drive: C:\BBS\FILES\UTIL\DIR3.TXT.
  EXPECT_NE(tree()["BBS/FILES/UTIL/DIR3.TXT"], entry);
}

}  // namespace
}  // namespace dtw::e2e
