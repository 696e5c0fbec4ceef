// What only a real process on a real host shows: a break that comes before
// the program's first instruction, a file-size limit, and a second run that
// meets the lock of another process, and the memory a huge listing line
// takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

using HostLimits = BoardRun;

// Started with the breaks blocked and sent SIGTERM at once, the program
// holds the signal from before its first instruction: the moment a
// shutdown's SIGTERM meets a run that has only just started. It must end
// the run as a break does, with 255, not die by the signal (143), nor run
// on unstoppable.
TEST_F(HostLimits, ABreakFromTheFirstMomentEndsTheRunWith255) {
  copyBoard();
  Tree before = tree();
  HostSetup setup;
  setup.breaksBlocked = true;
  int pid = startBinary(BinaryCall{home(), boardEnvironment(drive), {}}, setup);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(waitBinary(pid), 255);
  Tree after = tree();
  after.erase("BBS/DW-FILE.LCK");
  EXPECT_TRUE(after == before) << "the run changed the board";
}

// Under `ulimit -f` a write beyond the limit fails (SIGXFSZ would kill the
// run between two writes) and the run stops with the report of a full
// disk. The listing here is larger than the limit; everything else fits.
TEST_F(HostLimits, AFileSizeLimitStopsTheRunAsAFullDiskDoes) {
  copyBoard();
  std::string listing = "PKZ204G.ZIP  202574 02-01-27  PKZ 2.04g\r\n";
  while (listing.size() < 80 * 1024)
    listing += "OTHER.ZIP      1024 02-01-27  padding line of the listing\r\n";
  putFile("BBS/FILES/UTIL/DIR1.TXT", listing);
  HostSetup setup;
  setup.shellSetup = "ulimit -f 64";  // 64 KiB
  BinaryRun result = runBinary(BinaryCall{home(), boardEnvironment(drive), {}}, setup);
  EXPECT_EQ(result.exitCode, 101) << result.err;
  EXPECT_TRUE(result.out.ends_with("Runtime error 101 at 0032:0002.\r\n")) << result.out;
  EXPECT_NE(result.err.find("cannot write C:\\BBS\\FILES\\UTIL\\DIR1.NEW"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  EXPECT_EQ(testing::readFileBytes(home() / "FILES/UTIL/DIR1.TXT"), listing);
}

// A listing line of 100 MB (a damaged listing, or one fed from a device)
// goes through in pieces: the run's memory stays small, the line comes out
// whole and the entry gets its count line.
TEST_F(HostLimits, AHugeListingLineGoesThroughInBoundedMemory) {
  copyBoard();
  // Written in pieces: a forked child counts the pages of its parent until
  // it runs the program, so the test holds no copy of the line meanwhile.
  const std::string head = "PKZ204G.ZIP ";
  const std::size_t hugeSize = head.size() + 100 * 1000 * 1000 + 2;
  {
    std::ofstream listing(home() / "FILES/UTIL/DIR1.TXT", std::ios::binary | std::ios::trunc);
    listing << head;
    const std::string piece(1000 * 1000, 'x');
    for (int i = 0; i < 100; ++i) listing << piece;
    listing << "\r\n";
  }
  fs::path peakFile = scratch.path / "peak-KiB";
  HostSetup setup;
  setup.shellSetup = "exec '" DTW_PEAK_MEMORY "' '" + peakFile.string() + "' \"$0\" \"$@\"";
  BinaryRun result = runBinary(BinaryCall{home(), boardEnvironment(drive), {}}, setup);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  long peakKiB = std::stol(testing::readFileBytes(peakFile));
  EXPECT_LT(peakKiB, 64 * 1024) << "peak resident KiB";
  std::string after = testing::readFileBytes(home() / "FILES/UTIL/DIR1.TXT");
  ASSERT_GT(after.size(), hugeSize);
  EXPECT_TRUE(after.starts_with(head));
  EXPECT_EQ(after.find_first_not_of('x', head.size()), hugeSize - 2);
  EXPECT_EQ(after.substr(hugeSize - 2), "\r\n [DL: 3]\r\n");
}

// A second run waits for the lock another process holds on the board's
// home, says so at once, touches nothing of the board while it waits, and
// runs once the lock is let go: a run in the home, and a run from another
// directory (a cron line without a cd), which keeps its own store there.
TEST_F(HostLimits, ARunWaitsForAnotherProcesssLockOnTheHome) {
  copyBoard();
  const fs::path elsewhere = scratch.path / "CRON";
  fs::create_directory(elsewhere);
  for (const fs::path& from : {home(), elsewhere}) {
    SCOPED_TRACE(from.string());
    int lock = ::open((home() / "DW-FILE.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    Tree before = tree();
    HostSetup setup;
    setup.stderrFile = scratch.path / "stderr";
    fs::remove(setup.stderrFile);
    // From elsewhere, a new store there is what the sysop asks for.
    std::vector<std::string> arguments;
    if (from != home()) arguments.push_back("--new-store");
    int pid = startBinary(BinaryCall{from, boardEnvironment(drive), arguments}, setup);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string err;
    while (err.find('\n') == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      err = testing::readFileBytes(setup.stderrFile);
    }
    std::string name = from == home() ? "DW-FILE.LCK" : "C:\\BBS\\DW-FILE.LCK";
    EXPECT_EQ(err, "downtallywarden: another run holds " + name + " (" +
                       (home() / "DW-FILE.LCK").string() + "); waiting for it to end\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(tree() == before) << "the waiting run touched the board";
    ::close(lock);
    EXPECT_EQ(waitBinary(pid), 0);
    EXPECT_TRUE(fs::exists(from / "DW-FILE.DAT"));
    std::string all = testing::readFileBytes(setup.stderrFile);
    EXPECT_EQ(all.substr(0, err.size()), err);
    EXPECT_EQ(all.find("waiting", err.size()), std::string::npos) << all;  // said once
  }
  EXPECT_EQ(testing::readFileBytes(elsewhere / "DW-FILE.LCK"), "");
}

// A run started by hand as root with umask 077 on a board that belongs to
// its user leaves nothing that user's nightly runs cannot open: each file
// it makes is 0644 and the folder's owner's; a listing it rewrites keeps
// its own mode and owner.
TEST_F(HostLimits, FilesARootRunMakesBelongToTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root gives files away";
  copyBoard();
  constexpr uid_t kUser = 4321;
  constexpr gid_t kGroup = 8765;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(drive)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kGroup), 0) << entry.path();
  }
  ASSERT_EQ(::chown(drive.c_str(), kUser, kGroup), 0);
  const fs::path listing = home() / "FILES/UTIL/DIR1.TXT";
  ASSERT_EQ(::chmod(listing.c_str(), 0640), 0);
  HostSetup setup;
  setup.shellSetup = "umask 077";
  BinaryRun done = runBinary(BinaryCall{home(), boardEnvironment(drive), {}}, setup);
  ASSERT_EQ(done.exitCode, 0) << done.err;
  struct stat info {};
  for (const char* name : {"DW-FILE.LCK", "DW-FILE.DAT", "DW-LAST.DAT", "TOPDOWNS.ASC"}) {
    ASSERT_EQ(::stat((home() / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, 0644u) << name;
    EXPECT_EQ(info.st_uid, kUser) << name;
    EXPECT_EQ(info.st_gid, kGroup) << name;
  }
  ASSERT_EQ(::stat(listing.c_str(), &info), 0);
  EXPECT_NE(testing::readFileBytes(listing).find("[DL: "), std::string::npos);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, kUser);
  EXPECT_EQ(info.st_gid, kGroup);
}

}  // namespace
}  // namespace dtw::e2e
