// Whole runs of the built program on the tiny board, each compared with
// what a sysop would find afterwards: every file of the board, the screen
// dump on stdout, stderr and the exit code, kept in tests/e2e/golden/<case>/.
//
// A golden case holds exit-code, stdout, stderr (scratch paths written as
// $SCRATCH), and under tree/ every file the run under test created or
// changed; every other file must be byte for byte what it was before that
// run, and must not have been rewritten either. `removed` lists files the
// run took away, if any.
//
// DTW_UPDATE_GOLDEN=1 writes the goldens from what the program does now;
// review every changed golden by hand before it is committed.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_platform.h"
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::readFileBytes;
using testing::writeFileBytes;

using WholeRunCase = GoldenBoard;

const fs::path kGoldenRoot = fs::path(DTW_SOURCE_DIR) / "tests" / "e2e" / "golden";

// Goldens are written on Linux only; a Windows run is compared with them.
bool updatingGoldens() {
#ifdef _WIN32
  return false;
#else
  const char* update = std::getenv("DTW_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
#endif
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What a run did to the board, in the form it is kept in a golden.
struct Outcome {
  std::string exitCode;
  std::string out;
  std::string err;
  Tree written;  // files created or changed
  std::string removed;
};

Outcome outcomeOf(const BinaryRun& run, const Tree& before, const Tree& after,
                  const fs::path& scratch) {
  Outcome outcome{std::to_string(run.exitCode) + "\n",
                  run.out,
                  replaceAll(run.err, scratch.string(), "$SCRATCH"),
                  {},
                  {}};
  for (const auto& [path, bytes] : after) {
    auto old = before.find(path);
    if (old == before.end() || old->second != bytes) outcome.written[path] = bytes;
  }
  for (const auto& [path, bytes] : before) {
    if (!after.contains(path)) outcome.removed += path + "\n";
  }
  return outcome;
}

void writeGolden(const fs::path& dir, const Outcome& outcome) {
  fs::remove_all(dir);
  writeFileBytes(dir / "exit-code", outcome.exitCode);
  writeFileBytes(dir / "stdout", outcome.out);
  writeFileBytes(dir / "stderr", outcome.err);
  if (!outcome.removed.empty()) writeFileBytes(dir / "removed", outcome.removed);
  for (const auto& [path, bytes] : outcome.written) writeFileBytes(dir / "tree" / path, bytes);
}

Outcome readGolden(const fs::path& dir) {
  Outcome golden{readFileBytes(dir / "exit-code"),
                 readFileBytes(dir / "stdout"),
                 readFileBytes(dir / "stderr"),
                 {},
                 {}};
  if (fs::exists(dir / "tree")) golden.written = snapshotTree(dir / "tree");
  if (fs::exists(dir / "removed")) golden.removed = readFileBytes(dir / "removed");
  return golden;
}

// When a file was last written and which file it is: a file put in place by
// a rename is another file even with the same time.
struct FileStamp {
  std::int64_t modifiedNanos;
  std::uint64_t inode;  // the file's index on Windows
  bool operator==(const FileStamp&) const = default;
};

void PrintTo(const FileStamp& stamp, std::ostream* os) {
  *os << "modified " << stamp.modifiedNanos << " ns, inode " << stamp.inode;
}

#ifdef _WIN32
FileStamp stampOf(const fs::path& path) {
  HANDLE file = CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {-1, 0};
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return {-1, 0};
  auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | static_cast<std::uint64_t>(low);
  };
  std::uint64_t ticks =
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  return {static_cast<std::int64_t>(ticks) * 100, join(info.nFileIndexHigh, info.nFileIndexLow)};
}

// The goldens are written on Linux. The same run on Windows names its
// paths with "\" and says in Windows' words what went wrong: a directory
// in the place of a file to open or create is "access denied" there.
std::string asOnThisHost(std::string golden) {
  for (std::size_t at = golden.find("$SCRATCH"); at != std::string::npos;
       at = golden.find("$SCRATCH", at + 1)) {
    for (std::size_t i = at; i < golden.size() && golden[i] != ')' && golden[i] != '\n'; ++i) {
      if (golden[i] == '/') golden[i] = '\\';
    }
  }
  // Nor has a Windows host a drive variable: the drive the board has no
  // folder for is one Wine does not have, and its listing folder is not there.
  golden =
      replaceAll(golden,
                 "DOSDRIVE_D is not set: the listings on drive D: (D:\\CDROM\\ among them) are "
                 "passed over",
                 "the listing folder D:\\CDROM\\ (D:\\CDROM) is not there: " +
                     windowsErrorText(ERROR_FILE_NOT_FOUND) + "; its listings are passed over");
  return replaceAll(golden, ": Is a directory\n",
                    ": " + windowsErrorText(ERROR_ACCESS_DENIED) + "\n");
}
#else
FileStamp stampOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {-1, 0};
  return {static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          info.st_ino};
}

std::string asOnThisHost(std::string golden) {
  return golden;
}
#endif

class GoldenRun : public BoardRun, public ::testing::WithParamInterface<WholeRunCase> {
 protected:
  void layBoard(const WholeRunCase& c) { layGoldenBoard(c); }

  // Every file gets a modification time long past, so that a rewrite shows
  // even when it happens within the file system's clock tick.
  std::map<std::string, FileStamp> ageFiles() {
    std::map<std::string, FileStamp> stamps;
    auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    for (const auto& [path, bytes] : tree()) {
      fs::last_write_time(drive / path, past);
      stamps[path] = stampOf(drive / path);
    }
    return stamps;
  }
};

TEST_P(GoldenRun, LeavesTheBoardAsTheGoldenSays) {
  const WholeRunCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(layBoard(c));

  Tree before = tree();
  std::map<std::string, FileStamp> stamps = ageFiles();
  BinaryRun result = run(c.arguments);
  Tree after = tree();
  Outcome outcome = outcomeOf(result, before, after, scratch.path);

  const fs::path dir = kGoldenRoot / c.name;
  if (updatingGoldens()) writeGolden(dir, outcome);
  ASSERT_TRUE(fs::exists(dir / "exit-code"))
      << dir << " is missing; DTW_UPDATE_GOLDEN=1 writes it, then review it";
  Outcome golden = readGolden(dir);

  EXPECT_EQ(outcome.exitCode, golden.exitCode);
  EXPECT_EQ(outcome.out, golden.out);
  EXPECT_EQ(outcome.err, asOnThisHost(golden.err));
  EXPECT_EQ(outcome.removed, golden.removed);
  // Every file of the board: as the golden has it, or as it was.
  Tree expected = before;
  for (const auto& [path, bytes] : golden.written) expected[path] = bytes;
  std::istringstream removed(golden.removed);
  for (std::string path; std::getline(removed, path);) expected.erase(path);
  for (const auto& [path, bytes] : expected) {
    auto found = after.find(path);
    if (found == after.end()) {
      ADD_FAILURE() << path << " is missing after the run";
    } else {
      EXPECT_EQ(found->second, bytes) << path;
    }
  }
  for (const auto& [path, bytes] : after) {
    EXPECT_TRUE(expected.contains(path)) << path << " was not expected after the run";
  }

  // A file whose bytes stay was not written at all, except the bulletin,
  // which every run puts in place anew.
  for (const auto& [path, stamp] : stamps) {
    if (path == "BBS/TOPDOWNS.ASC" || !after.contains(path) || after[path] != before[path]) {
      continue;
    }
    EXPECT_EQ(stampOf(drive / path), stamp) << path << " was rewritten with the same bytes";
  }
}

// The files of the board the report's listing lines say would change, by
// their path below the drive.
std::set<std::string> listingsReportedChanged(const std::string& report, const fs::path& drive) {
  std::set<std::string> changed;
  std::istringstream lines(report);
  const std::string prefix = drive.string() + static_cast<char>(fs::path::preferred_separator);
  for (std::string line; std::getline(lines, line);) {
    std::size_t open = line.find(" (");
    std::size_t close = line.rfind("): changed");
    if (!line.starts_with("    listing ") || open == std::string::npos ||
        close == std::string::npos) {
      continue;
    }
    std::string path = line.substr(open + 2, close - open - 2);
    EXPECT_TRUE(path.starts_with(prefix)) << line;
    path.erase(0, prefix.size());
    std::replace(path.begin(), path.end(), '\\', '/');
    changed.insert(path);
  }
  return changed;
}

// A dry run on the same board, then the run itself: the dry run leaves
// every file as it was, shows the screen and says on stderr what the run
// then does, and names as changed exactly the listings the run changes.
TEST_P(GoldenRun, DryRunWritesNothingAndForetellsTheRun) {
  const WholeRunCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(layBoard(c));

  Tree before = tree();
  std::map<std::string, FileStamp> stamps = ageFiles();
  std::vector<std::string> dryArguments = c.arguments;
  dryArguments.insert(dryArguments.begin(), "--dry-run");
  BinaryRun dry = run(dryArguments);
  Tree afterDry = tree();
  const std::string lockFile = "BBS/DW-FILE.LCK";
  afterDry.erase(lockFile);
  before.erase(lockFile);
  EXPECT_EQ(afterDry, before);
  for (const auto& [path, stamp] : stamps) {
    if (path == lockFile) continue;
    EXPECT_EQ(stampOf(drive / path), stamp) << path;
  }

  BinaryRun real = run(c.arguments);
  Tree afterReal = tree();
  EXPECT_EQ(dry.exitCode, real.exitCode);
  EXPECT_EQ(dry.err, real.err);
  ASSERT_TRUE(dry.out.starts_with(real.out)) << dry.out;
  std::string report = dry.out.substr(real.out.size());
  EXPECT_NE(report.find("Exit code: " + std::to_string(real.exitCode) + "\n"), std::string::npos)
      << report;

  std::set<std::string> changedListings;
  for (const auto& [path, bytes] : afterReal) {
    auto old = before.find(path);
    bool listing = fs::path(path).filename().string().starts_with("DIR") &&
                   fs::path(path).extension() == ".TXT";
    if (listing && (old == before.end() || old->second != bytes)) changedListings.insert(path);
  }
  EXPECT_EQ(listingsReportedChanged(report, drive), changedListings) << report;
#ifndef _WIN32
  // Slot 2 names a listing on drive D:, which the board's environment does
  // not map: it has no host path to show.
  if (c.name == "first-run") {
    EXPECT_NE(report.find(" (drive D: not mapped): passed over: drive not mapped (DOSDRIVE_D is "
                          "not set)\n"),
              std::string::npos)
        << report;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(TinyBoard, GoldenRun, ::testing::ValuesIn(goldenBoards()),
                         [](const ::testing::TestParamInfo<WholeRunCase>& param) {
                           return replaceAll(param.param.name, "-", "_");
                         });

}  // namespace
}  // namespace dtw::e2e
