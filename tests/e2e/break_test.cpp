// A break (Ctrl-C, or SIGTERM from a shutdown) in the middle of a node's log
// ends the run with exit code 255 and keeps nothing of that node: the store
// and the markers stay as they were, so that the next run counts its lines
// exactly once.
//
// Node 0's log is long (tens of megabytes), and the signal is sent once the
// program's position in it (its open file's offset, which the host shows in
// /proc) is past two buffer fills: the program is then counting that log,
// and is far from its end when the signal comes, without the test waiting
// for any time to pass.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "formats/marker_file.h"
#include "sharedtext/shared_text_file.h"
#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

std::string downloadLines(int from, int count) {
  std::vector<std::string> lines;
  for (int i = from; i < from + count; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "03/02/2027 %02d:%02d:%02d", 20 + i / 3600, i / 60 % 60,
                  i % 60);
    lines.push_back(std::string(stamp) +
                    " down PKZ204G.ZIP 202574 bytes conf:1 cps:1610 Rita Vance");
    lines.push_back(std::string(stamp) + " down NEWFILE" + std::to_string(i % 10) +
                    ".ZIP 1024 bytes conf:4 cps:1610 Rita Vance");
  }
  return crlf(lines);
}

bool hasEnded(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// A started program that a failed assertion must not leave behind.
struct StartedRun {
  int pid;
  bool waited = false;
  int wait() {
    waited = true;
    return waitBinary(pid);
  }
  ~StartedRun() {
    if (waited) return;
    ::kill(pid, SIGKILL);
    waitBinary(pid);
  }
};

class Break : public BoardRun, public ::testing::WithParamInterface<int> {
 protected:
  // A board that has been counted before: a store, node 1's marker, and a
  // log for node 0 that the test writes while the program reads it.
  void prepareBoard() {
    copyBoard();
    putFile("BBS/DW-FILE.DAT", testing::storeFile({{"PKZ204G.ZIP", 7}, {"TETRIX.ZIP", 2}}));
    putFile("BBS/DW-LAST.DAT", testing::markerFile({{1, "03/02/2027 21:41:55"}}));
    std::string block = downloadLines(0, 400);
    std::string log;
    while (log.size() < kLogSize) log += block;
    putFile("BBS/udlog0.txt", log);
  }

  static constexpr std::size_t kLogSize = std::size_t{32} << 20;
};

TEST_P(Break, InTheMiddleOfALogKeepsNothingOfThatNode) {
  prepareBoard();
  Tree before = tree();

  StartedRun program{start()};
  const fs::path log = fs::canonical(home() / "udlog0.txt");
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  long long offset = -1;
  while (std::chrono::steady_clock::now() < giveUp && !hasEnded(program.pid)) {
    offset = readOffset(program.pid, log);
    if (offset >= static_cast<long long>(2 * kReadBufferSize)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(offset, static_cast<long long>(2 * kReadBufferSize))
      << "the program was never seen reading node 0's log";
  ASSERT_LT(offset, static_cast<long long>(kLogSize)) << "the program read the whole log first";
  ASSERT_EQ(::kill(program.pid, GetParam()), 0);

  EXPECT_EQ(program.wait(), 255);
  Tree after = tree();
  // The run's lock file stays, empty, as after every run.
  EXPECT_EQ(after["BBS/DW-FILE.LCK"], "");
  after.erase("BBS/DW-FILE.LCK");
  EXPECT_EQ(after["BBS/DW-FILE.DAT"], before["BBS/DW-FILE.DAT"]);
  EXPECT_EQ(after["BBS/DW-LAST.DAT"], before["BBS/DW-LAST.DAT"]);
  // Nor anything else: no listing, no bulletin, no file left behind.
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Signals, Break, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace dtw::e2e
