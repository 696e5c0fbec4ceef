// A node log that is a link to another node's log (a sysop's shortcut for
// nodes that share one) is one host file under two names: read under both,
// its every download would be counted twice. The later node's name is
// passed over with a warning naming both; the run counts and writes what
// it would without that name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

class LinkedLogs : public BoardRun {};

// What a run leaves that the counting decides: the store, the markers, the
// bulletin and the listings (the logs, and the link, are the sysop's).
Tree countedOutputs(Tree tree) {
  std::erase_if(tree,
                [](const auto& entry) { return entry.first.find("udlog") != std::string::npos; });
  return tree;
}

TEST_F(LinkedLogs, ALogThatIsAnEarlierNodesLogIsPassedOverWithAWarning) {
  struct LinkCase {
    const char* what;
    std::function<void(const fs::path& home)> link;
    std::string later;    // the name passed over
    std::string earlier;  // the node log it is
    int earlierNode;
  };
  const std::vector<LinkCase> cases = {
      {"a symbolic link to node 0's log",
       [](const fs::path& home) { fs::create_symlink("udlog0.txt", home / "udlog7.txt"); },
       "udlog7.txt", "udlog0.txt", 0},
      {"a hard link to node 0's log",
       [](const fs::path& home) { fs::create_hard_link(home / "udlog0.txt", home / "udlog7.txt"); },
       "udlog7.txt", "udlog0.txt", 0},
      // The earlier node's name is the link, the later node's the file:
      // the later name is the one passed over, and node 1 counts as ever.
      {"node 1's log a symbolic link to node 9's",
       [](const fs::path& home) {
         fs::rename(home / "udlog1.txt", home / "udlog9.txt");
         fs::create_symlink("udlog9.txt", home / "udlog1.txt");
       },
       "udlog9.txt", "udlog1.txt", 1},
  };

  copyBoard();
  ASSERT_EQ(run().exitCode, 0);
  const Tree alone = countedOutputs(tree());

  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive);
    copyBoard();
    c.link(home());
    BinaryRun result = run();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Each name with the host file it came to: the link itself, not its
    // target, for the name passed over.
    const std::string later = "C:\\BBS\\" + c.later + " (" + (home() / c.later).string() + ")";
    const std::string earlier =
        "C:\\BBS\\" + c.earlier + " (" + (home() / c.earlier).string() + ")";
    EXPECT_EQ(result.err, "downtallywarden: warning: " + later + " is the same file as " + earlier +
                              ", node " + std::to_string(c.earlierNode) +
                              "'s log; passed over\n"
                              "downtallywarden: warning: DOSDRIVE_D is not set: the listings on "
                              "drive D: (D:\\CDROM\\ among them) are passed over\n"
                              "downtallywarden: 2 warnings\n");
    EXPECT_EQ(countedOutputs(tree()), alone);
  }
}

// A dry run names the earlier node whose log it is, not a whole log read.
TEST_F(LinkedLogs, ADryRunReportsTheLogPassedOverAsTheEarlierNodes) {
  copyBoard();
  fs::create_hard_link(home() / "udlog0.txt", home() / "udlog7.txt");
  BinaryRun result = run({"-n"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::size_t at = result.out.find("  node 7: ");
  ASSERT_NE(at, std::string::npos) << result.out;
  std::string line = result.out.substr(at, result.out.find('\n', at) - at);
  EXPECT_TRUE(line.ends_with(" bytes: passed over, the same file as node 0's log")) << line;
}

}  // namespace
}  // namespace dtw::e2e
