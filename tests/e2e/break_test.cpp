// A break (Ctrl-C, or SIGTERM from a shutdown) in the middle of a node's log
// ends the run with exit code 255 and keeps nothing of that node: the store
// and the markers stay as they were, so that the next run counts its lines
// exactly once.
//
// Node 0's log is a FIFO, so that the test knows what the program has read
// when the signal comes, without waiting for any time to pass:
// - its open for writing returns only once the program has opened the log
//   (its signal handlers are in place long before);
// - the FIFO holds one page, so once a write has returned the program has
//   read all but a page of it; and it reads its next 20480 bytes only after
//   it has gone through every line of the ones before: when the first lines
//   are written, the program has counted hundreds of them;
// - the lines written after the signal make the program read on, and so
//   notice the break, before the log can end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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
  return crlfLines(lines);
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool hasEnded(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// The program stops at its next line read after the signal, so the lines
// written after it may find no reader.
struct IgnoreSigpipe {
  IgnoreSigpipe() { previous = std::signal(SIGPIPE, SIG_IGN); }
  ~IgnoreSigpipe() { std::signal(SIGPIPE, previous); }
  void (*previous)(int);
};

// A started program that a failed assertion must not leave behind, blocked
// on a FIFO that is gone.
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
    std::string markers;
    for (int node = 0; node < kNodeCount; ++node) {
      MarkerRecord record = makeMarkerRecord(node == 1 ? "03/02/2027 21:41:55" : "");
      markers.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    putFile("BBS/DW-LAST.DAT", markers);
    fs::remove(home() / "udlog0.txt");
    ASSERT_EQ(::mkfifo((home() / "udlog0.txt").c_str(), 0644), 0);
  }

  // The log's writing end, once the program has opened the log for reading;
  // -1 if the program ended first.
  int openLogForWriting(int pid) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < giveUp && !hasEnded(pid)) {
      int fd = ::open((home() / "udlog0.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
};

TEST_P(Break, InTheMiddleOfALogKeepsNothingOfThatNode) {
  prepareBoard();
  Tree before = tree();
  IgnoreSigpipe ignore;

  StartedRun program{start()};
  int log = openLogForWriting(program.pid);
  ASSERT_GE(log, 0) << "the program never opened node 0's log";
  int capacity = ::fcntl(log, F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  std::string beforeSignal = downloadLines(0, 400);
  ASSERT_GT(beforeSignal.size(), 2 * kReadBufferSize + static_cast<std::size_t>(capacity));
  EXPECT_TRUE(writeAll(log, beforeSignal));
  ASSERT_EQ(::kill(program.pid, GetParam()), 0);
  writeAll(log, downloadLines(400, 400));
  ::close(log);

  EXPECT_EQ(program.wait(), 255);
  Tree after = tree();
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
