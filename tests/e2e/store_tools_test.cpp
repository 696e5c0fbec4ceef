// The store tools of the built program on a real folder: the store lost
// and rebuilt from the listings a night wrote, and the night after it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

class StoreTools : public BoardRun {};

Tree listingsOf(const Tree& tree) {
  Tree listings;
  for (const auto& [path, bytes] : tree) {
    if (path.starts_with("BBS/FILES/")) listings[path] = bytes;
  }
  return listings;
}

TEST_F(StoreTools, ALostStoreIsRebuiltAndTheNextNightWritesTheSameListings) {
  copyBoard();
  ASSERT_EQ(run().exitCode, 0);
  const Tree night = tree();
  BinaryRun listed = run({"--list", "--csv"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("rank,downloads,name,conference\r\n1,")) << listed.out;
  EXPECT_EQ(listed.err, "");

  BinaryRun dry = run({"-n", "--forget", "PKZ.ZIP"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_TRUE(tree() == night) << "the dry run wrote";

  std::filesystem::remove(home() / "DW-FILE.DAT");
  BinaryRun rebuilt = run({"--rebuild-store"});
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
  EXPECT_NE(rebuilt.out.find("rebuilt DW-FILE.DAT from the count lines of 2 listings"),
            std::string::npos)
      << rebuilt.out;
  EXPECT_TRUE(std::filesystem::exists(home() / "DW-FILE.DAT"));
  EXPECT_FALSE(std::filesystem::exists(home() / "DW-FILE.NEW"));
  EXPECT_EQ(run({"--rebuild-store"}).exitCode, 1);

  ASSERT_EQ(run().exitCode, 0);
  EXPECT_EQ(listingsOf(tree()), listingsOf(night));
}

}  // namespace
}  // namespace dtw::e2e
