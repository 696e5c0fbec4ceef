// A listing another program holds open (an editor, a node's file list) is
// left for the night on Windows, however that program shares it: the rename
// over it is refused while it is open, the run warns, removes the
// listing's DIR<j>.NEW and goes on to the other listings and the bulletin.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

class HeldListing : public BoardRun {};

TEST_F(HeldListing, IsLeftForTheNightAndTheRunGoesOn) {
  struct ShareCase {
    const char* what;
    DWORD share;
  };
  const ShareCase cases[] = {
      {"reading and writing shared", FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"deletion shared too", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive);
    copyBoard();
    const Tree before = tree();
    const fs::path held = home() / "FILES" / "UTIL" / "DIR1.TXT";
    HANDLE holder = CreateFileW(held.wstring().c_str(), GENERIC_READ, c.share, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    BinaryRun result = run();
    CloseHandle(holder);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("C:\\BBS\\FILES\\UTIL\\DIR1.TXT is held open by another program; "
                              "it is left as it is tonight"),
              std::string::npos)
        << result.err;
    Tree after = tree();
    EXPECT_EQ(after["BBS/FILES/UTIL/DIR1.TXT"], before.at("BBS/FILES/UTIL/DIR1.TXT"));
    EXPECT_EQ(after.count("BBS/FILES/UTIL/DIR1.NEW"), 0u);
    EXPECT_NE(after["BBS/FILES/GAMES/DIR1.TXT"], before.at("BBS/FILES/GAMES/DIR1.TXT"));
    EXPECT_EQ(after.count("BBS/TOPDOWNS.ASC"), 1u);
  }
}

}  // namespace
}  // namespace dtw::e2e
