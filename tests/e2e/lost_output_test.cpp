// Whole runs whose stdout fails: piped into a command that has ended, or
// sent to a full disk. The board's files come first: a real run does all
// its work, a dry run leaves the board as it was, and neither is killed by
// the closed pipe. Each then ends with 101 and says on stderr that its
// output was lost, so that cron or a script does not take the run for one
// that told all.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/e2e/board_run.h"

#ifndef _WIN32
#include <cerrno>
#endif

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

struct LostOutputCase {
  std::string name;
  bool dryRun;
  bool fullDisk;  // else a pipe without a reader
};

void PrintTo(const LostOutputCase& c, std::ostream* os) {
  *os << c.name;
}

const LostOutputCase kCases[] = {
    {"run_into_a_closed_pipe", false, false},
    {"run_onto_a_full_disk", false, true},
    {"dry_run_into_a_closed_pipe", true, false},
    {"dry_run_onto_a_full_disk", true, true},
};

class LostOutput : public BoardRun, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutput, EndsWith101AfterAllTheRunsWork) {
#ifdef _WIN32
  GTEST_SKIP() << "a pipe without a reader and /dev/full are made on POSIX hosts";
#else
  const LostOutputCase& c = GetParam();
  if (c.fullDisk && !fs::exists("/dev/full")) GTEST_SKIP() << "this host has no /dev/full";
  // What the run does to the board with its output whole.
  copyBoard();
  const Tree before = tree();
  ASSERT_EQ(run().exitCode, 0);
  const Tree afterWhole = tree();
  fs::remove_all(drive);
  copyBoard();

  HostSetup setup;
  if (c.fullDisk) {
    setup.shellSetup = "exec >/dev/full";
  } else {
    setup.stdoutReaderGone = true;
  }
  std::vector<std::string> arguments;
  if (c.dryRun) arguments.push_back("--dry-run");
  BinaryRun lost = runBinary(BinaryCall{home(), boardEnvironment(drive), arguments}, setup);
  EXPECT_EQ(lost.exitCode, 101) << lost.err;
  const std::string said = std::string("downtallywarden: the output could not be written: ") +
                           std::strerror(c.fullDisk ? ENOSPC : EPIPE) + "\n";
  EXPECT_TRUE(lost.err.ends_with(said)) << lost.err;
  EXPECT_EQ(lost.err.find(said), lost.err.size() - said.size()) << "said more than once";
  Tree after = tree();
  if (c.dryRun) {
    after.erase("BBS/DW-FILE.LCK");
    EXPECT_EQ(after, before);
  } else {
    EXPECT_EQ(after, afterWhole);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostOutput, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace dtw::e2e
