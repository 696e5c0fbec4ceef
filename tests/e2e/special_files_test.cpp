// A FIFO in the place of a node log, a listing or CONFER.CFG (a sysop's
// experiment, a tool that pipes its output) must never hold the run: an open
// of a FIFO that nobody writes to would wait for ever, deaf to a break. Each
// is passed over like a file that cannot be opened, with a warning naming
// it, and stays a FIFO.
//
// While the run goes on, a helper opens and closes each FIFO's writing end
// whenever a reader holds it: a program that waits in such an open then
// reads an empty file and goes on, so that a fault shows as a failed
// expectation, not as a test that never ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

class SpecialFiles : public BoardRun {
 protected:
  void makeFifo(const std::string& path) {
    fs::remove(drive / path);
    ASSERT_EQ(::mkfifo((drive / path).c_str(), 0644), 0) << path;
    fifos.push_back(drive / path);
  }

  BinaryRun runUnblocked() {
    std::atomic<bool> done{false};
    std::thread unblocker([this, &done] {
      while (!done) {
        for (const fs::path& fifo : fifos) {
          int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    BinaryRun result = run();
    done = true;
    unblocker.join();
    return result;
  }

  bool isFifo(const std::string& path) const {
    struct stat info;
    return ::lstat((drive / path).c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  }

  std::vector<fs::path> fifos;
};

TEST_F(SpecialFiles, ALogOrAListingThatIsAFifoIsPassedOverWithAWarning) {
  copyBoard();
  makeFifo("BBS/udlog0.txt");
  makeFifo("BBS/FILES/UTIL/DIR1.TXT");
  BinaryRun result = runUnblocked();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("warning: cannot open C:\\BBS\\udlog0.txt (DOS code 5, not a regular "
                            "file (a FIFO)); passed over"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("warning: cannot open C:\\BBS\\FILES\\UTIL\\DIR1.txt (DOS code 5, not "
                            "a regular file (a FIFO)); passed over"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(isFifo("BBS/udlog0.txt"));
  EXPECT_TRUE(isFifo("BBS/FILES/UTIL/DIR1.TXT"));
  Tree after = tree();
  EXPECT_FALSE(after.contains("BBS/FILES/UTIL/DIR1.NEW"));
  // Node 1's downloads are counted, the other listings annotated as ever.
  EXPECT_TRUE(after.contains("BBS/DW-FILE.DAT"));
  EXPECT_TRUE(after.contains("BBS/TOPDOWNS.ASC"));
  EXPECT_NE(after["BBS/FILES/GAMES/DIR1.TXT"],
            testing::readFileBytes(fs::path(DTW_SOURCE_DIR) / "tests/e2e/boards/tiny/BBS/FILES/"
                                                              "GAMES/DIR1.TXT"));
}

TEST_F(SpecialFiles, AConferenceFileThatIsAFifoIsWarnedAboutOnce) {
  copyBoard();
  makeFifo("BBS/CONFER.CFG");
  BinaryRun result = runUnblocked();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string warning = "warning: cannot open C:\\BBS\\CONFER.CFG (" +
                              (home() / "CONFER.CFG").string() +
                              "): not a regular file (a FIFO); no listing is annotated";
  std::size_t at = result.err.find(warning);
  EXPECT_NE(at, std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(warning, at + 1), std::string::npos) << result.err;
  EXPECT_TRUE(isFifo("BBS/CONFER.CFG"));
}

}  // namespace
}  // namespace dtw::e2e
