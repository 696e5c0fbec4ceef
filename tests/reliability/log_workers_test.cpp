// The logs read by workers on threads of their own, held against the scan
// of one node after the other: on a board of ten logs too long for the
// workers' tables to hold (so that the workers ahead wait for their turns),
// with a fault at one file or none, a run with workers leaves every byte the
// run without them leaves (stdout, stderr, the exit code, every file), and
// so does the workers' way in turn. A fault that depends on which operation
// of the run comes kth is swept separately: there only the outcome counts,
// since threads make the operations in an order of their own.
#include "counting/log_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "counting/download_table.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "run/run.h"
#include "tests/reliability/sweep_boards.h"
#include "tests/support/board_files.h"
#include "tests/support/memory_platform.h"

namespace dtw::testing {
namespace {

std::string logPath(int node) {
  return "BBS/udlog" + std::to_string(node) + ".txt";
}

// Ten nodes whose logs hold many more names than a worker's table: each
// node downloads names of its own and names all nodes share, in mixed
// letter case, so that new names stand in the store in an order that
// depends on which node met them first. Node 2's record is an older
// program's (a stamp and no place: the stamp search, which finds no line
// of it and reads the log again from its start), node 6's place holds other
// bytes (the stamp search, with a warning, finds its run of lines), and
// node 8's log ends in half a line.
SweptBoard tenLongLogs() {
  const int kLinesPerLog = 3 * static_cast<int>(DownloadTable::kNames);
  Files files;
  files["BBS/CONFER.CFG"] = conferenceFile({});
  std::vector<std::string> logs(kNodeCount);
  for (int node = 0; node < kNodeCount; ++node) {
    std::vector<std::string> lines;
    for (int i = 0; i < kLinesPerLog; ++i) {
      std::string when = "03/02/2027 " + std::to_string(10 + node) + ":" +
                         std::to_string(10 + i / 3600 % 50) + ":" +
                         std::to_string(10 + i / 60 % 50);
      std::string name = i % 3 == 0 ? "s" + std::to_string(i % 700) + ".ZIP"
                         : i % 3 == 1
                             ? "S" + std::to_string((i * 7 + node * 11) % 900) + ".zip"
                             : "N" + std::to_string(node) + "X" + std::to_string(i) + ".ARJ";
      lines.push_back(downloadLine(when, name, 1 + (i + node) % 5));
      if (i % 97 == 0) lines.push_back(when + " logoff Ann Lee  15 min");
    }
    files[logPath(node)] = crlf(lines);
  }
  files[logPath(8)] += "03/02/2027 23:59:59 down HALFWAY.ZI";
  MarkerRecord older = makeMarkerRecord("03/02/2027 12:12:10");
  MarkerRecord lost = makeMarkerRecord("03/02/2027 16:10:30", LineExtent{5000, 40, 0});
  std::string markers(kMarkerFileSize, '\0');
  std::copy(older.begin(), older.end(),
            markers.begin() + static_cast<std::ptrdiff_t>(markerOffset(2)));
  std::copy(lost.begin(), lost.end(),
            markers.begin() + static_cast<std::ptrdiff_t>(markerOffset(6)));
  files["BBS/DW-LAST.DAT"] = markers;
  files["BBS/DW-FILE.DAT"] = storeFile({{"S12.ZIP", 4}, {"OLD.ZIP", 9}});
  return {"ten-long-logs", files, {}};
}

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
  Files files;
};

Outcome runBoard(const Files& board, const std::vector<std::string>& arguments,
                 const std::string& workers,
                 const std::function<void(MemoryPlatform&)>& faults = {}) {
  MemoryPlatform host("C:\\BBS");
  lay(host, board);
  host.setEnv("BOARDROOT", "C:\\BBS");
  host.setEnv("DTW_LOG_WORKERS", workers);
  if (faults) faults(host);
  Outcome outcome;
  outcome.exitCode = exitCodeOf([&] { runMain(host, arguments); });
  outcome.out = std::move(host.out);
  outcome.err = std::move(host.err);
  outcome.files = filesOf(host);
  return outcome;
}

void expectSame(const Outcome& actual, const Outcome& expected, const std::string& what) {
  EXPECT_EQ(actual.exitCode, expected.exitCode) << what;
  EXPECT_EQ(actual.out, expected.out) << what;
  EXPECT_EQ(actual.err, expected.err) << what;
  EXPECT_EQ(differences(actual.files, expected.files), "") << what;
}

TEST(LogWorkers, TheSettingSaysHowManyReadTheLogs) {
  using Mode = LogWorkerSetting::Mode;
  struct Case {
    const char* value;
    Mode mode;
    int workers;
  };
  for (const Case& c : {Case{"0", Mode::Off, 0}, Case{"turn", Mode::InTurn, 0},
                        Case{"1", Mode::Parallel, 1}, Case{"7", Mode::Parallel, 7},
                        Case{"10", Mode::Parallel, 10}, Case{"64", Mode::Parallel, 10}}) {
    MemoryPlatform host;
    host.setEnv("DTW_LOG_WORKERS", c.value);
    LogWorkerSetting setting = logWorkerSetting(host);
    EXPECT_EQ(setting.mode, c.mode) << c.value;
    EXPECT_EQ(setting.workers, c.workers) << c.value;
  }
  // Unset, or anything else: the host's cores, at most ten, none with one.
  for (const char* value : {"", "many", "-3", "007"}) {
    MemoryPlatform host;
    host.setEnv("DTW_LOG_WORKERS", value);
    LogWorkerSetting setting = logWorkerSetting(host);
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (cores <= 1) {
      EXPECT_EQ(setting.mode, LogWorkerSetting::Mode::Off) << value;
    } else {
      EXPECT_EQ(setting.mode, LogWorkerSetting::Mode::Parallel) << value;
      EXPECT_EQ(setting.workers, std::min(cores, kMostLogWorkers)) << value;
    }
  }
}

struct FaultCase {
  const char* name;
  std::function<void(MemoryPlatform&)> faults;
};

TEST(LogWorkers, LeaveWhatTheScanOfOneNodeAfterTheOtherLeaves) {
  const SweptBoard board = tenLongLogs();
  const std::vector<FaultCase> cases = {
      {"no fault", {}},
      // A read error well into node 7's log, met while the nodes before
      // it are still counted: the run stops at node 7's turn, nodes 0-6
      // committed, with node 7's site.
      {"node 7's log cannot be read",
       [](MemoryPlatform& host) { host.failOn(Op::Read, 2, dos::kGeneralFailure, "udlog7"); }},
      {"node 0's log cannot be read",
       [](MemoryPlatform& host) { host.failOn(Op::Read, 1, dos::kGeneralFailure, "udlog0"); }},
      {"node 3's log cannot be opened (passed over)",
       [](MemoryPlatform& host) { host.failOn(Op::Open, 1, dos::kAccessDenied, "udlog3"); }},
      {"node 5's log cannot be closed",
       [](MemoryPlatform& host) { host.failOn(Op::Close, 1, dos::kGeneralFailure, "udlog5"); }},
      {"node 4's log cannot be identified",
       [](MemoryPlatform& host) { host.failOn(Op::Identify, 1, dos::kGeneralFailure, "udlog4"); }},
      {"node 2's log cannot be opened again after its stamp search",
       [](MemoryPlatform& host) { host.failOn(Op::Open, 2, dos::kAccessDenied, "udlog2"); }},
      {"node 6's log cannot be moved to its resume point",
       [](MemoryPlatform& host) { host.failOn(Op::Seek, 1, dos::kGeneralFailure, "udlog6"); }},
      {"the store cannot be read",
       [](MemoryPlatform& host) { host.failOn(Op::Read, 1, dos::kGeneralFailure, "DW-FILE.DAT"); }},
      {"node 1's commit cannot make its journal",
       [](MemoryPlatform& host) { host.failOn(Op::Create, 2, dos::kAccessDenied, "DW-FILE.JNL"); }},
      // Held until node 0's commit is on the disk, then the run stops.
      {"a break in node 0's commit",
       [](MemoryPlatform& host) {
         host.before(Op::Sync, 1, [&host] { host.breakAfterReads(0); });
       }},
  };
  for (const FaultCase& fault : cases) {
    const Outcome alone = runBoard(board.files, board.arguments, "0", fault.faults);
    if (std::string_view(fault.name) == "no fault") {
      ASSERT_EQ(alone.exitCode, 0) << alone.err;
    } else {
      EXPECT_NE(alone.exitCode == 0 ? alone.err : alone.out, "") << fault.name;
    }
    for (const char* workers : {"turn", "1", "4", "10"}) {
      expectSame(runBoard(board.files, board.arguments, workers, fault.faults), alone,
                 std::string(fault.name) + ", DTW_LOG_WORKERS=" + workers);
    }
  }
}

// What is wrong with a run that met a fault and the clean run after it,
// against the board one clean run leaves; empty when nothing is.
std::string wrongAfterFault(const Outcome& faulted, const Files& afterNext,
                            const Files& reference) {
  std::string wrong;
  if (faulted.exitCode != 0) {
    std::string report = "Runtime error " +
                         std::string(3 - std::to_string(faulted.exitCode).size(), '0') +
                         std::to_string(faulted.exitCode) + " at ";
    std::size_t at = faulted.out.rfind("Runtime error ");
    if (at == std::string::npos || faulted.out.compare(at, report.size(), report) != 0) {
      wrong += "  stdout does not end with the report of code " + std::to_string(faulted.exitCode) +
               "\n";
    }
    std::string_view err = faulted.err;
    if (err.ends_with('\n')) err.remove_suffix(1);
    err.remove_prefix(err.rfind('\n') == std::string_view::npos ? 0 : err.rfind('\n') + 1);
    if (!err.starts_with("downtallywarden: cannot ")) {
      wrong += "  stderr does not end with what could not be done: " + faulted.err + "\n";
    }
  }
  Files actual = afterNext;
  Files expected = reference;
  if (sortedRecords(actual["BBS/DW-FILE.DAT"]) != sortedRecords(expected["BBS/DW-FILE.DAT"])) {
    wrong += "  the store: " + contentText("BBS/DW-FILE.DAT", actual["BBS/DW-FILE.DAT"]) + "\n";
  }
  for (const char* path : {"BBS/DW-FILE.DAT", "BBS/TOPDOWNS.ASC"}) {
    actual.erase(path);
    expected.erase(path);
  }
  std::string differs = differences(actual, expected);
  if (!differs.empty()) wrong += "  after the next run:\n" + differs;
  return wrong;
}

// Every file operation of a run with workers failed once, one run each:
// whichever thread met it, the run ends well or stops with that failure's
// report, and one more run leaves the board as a run without faults does.
TEST(LogWorkers, AFaultAtAnyOperationIsStoppedAtOrPassedOver) {
  for (const SweptBoard& board : {firstRun(), nightly(), tenLongLogs()}) {
    const Outcome reference = runBoard(board.files, board.arguments, "0");
    ASSERT_EQ(reference.exitCode, 0) << board.name << ": " << reference.err;
    int operations = 0;
    {
      MemoryPlatform host("C:\\BBS");
      lay(host, board.files);
      host.setEnv("BOARDROOT", "C:\\BBS");
      host.setEnv("DTW_LOG_WORKERS", "4");
      ASSERT_EQ(exitCodeOf([&] { runMain(host, board.arguments); }), 0) << board.name;
      operations = static_cast<int>(host.operations.size());
    }
    // The long logs' reads are many and alike: every operation but a
    // sample of theirs.
    const int step = board.name == "ten-long-logs" ? 37 : 1;
    for (int k = 1; k <= operations; k += step) {
      const Outcome faulted =
          runBoard(board.files, board.arguments, "4",
                   [k](MemoryPlatform& host) { host.failOperation(k, FaultSpan::Once); });
      const Outcome next = runBoard(faulted.files, board.arguments, "4");
      ASSERT_EQ(next.exitCode, 0) << board.name << ", k = " << k << ": " << next.err;
      std::string wrong = wrongAfterFault(faulted, next.files, reference.files);
      EXPECT_EQ(wrong, "") << board.name << ", operation " << k << " of " << operations
                           << " failed";
    }
  }
}

}  // namespace
}  // namespace dtw::testing
