// A dry run meets what the host refuses where the run itself would: a
// folder, a file or a drive the run may not change, a disk too full for
// what it writes. Each case runs a dry run on a board and then the run
// itself on an identical one, and holds the one's prediction against the
// other's outcome: the exit code, the run-time error with its site, and
// what stderr was told.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/dos_codes.h"
#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// Slot 1's listing 1 lies in the home's folder F1, listing 2 on drive D:.
// Node 0 has logged downloads of names both listings show, a run before
// left the store and the marker file, and the lock files stand.
void layBoard(Board& board) {
  board.writeConfer({TestSlot{"C:\\BBS\\CONF\\", {"C:\\BBS\\F1\\", "D:\\FILES\\"}, -1, {}}});
  board.writeFile("C:\\BBS\\F1\\DIR1.TXT", "FOO.ZIP  a file\r\nBAR.ZIP  another\r\n");
  board.writeFile("D:\\FILES\\DIR2.TXT", "BAZ.ZIP  on drive D:\r\n");
  board.writeStore({{"FOO.ZIP", 4}});
  board.writeMarkers({});
  board.writeFile("C:\\BBS\\DW-FILE.LCK", "");
  board.writeLog(0, {downloadLine(stamp(1), "FOO.ZIP", 1), downloadLine(stamp(2), "BAZ.ZIP", 1),
                     downloadLine(stamp(3), "BAR.ZIP", 1)});
}

// How a run ended, in the words a dry run's report predicts it with.
struct Outcome {
  int code = -1;
  std::string stop;  // "Runtime error NNN at XXXX:XXXX. <stderr's line>", or empty
};

// The run's own stop: its run-time error (the first on stdout: a dry
// run's report repeats it after) and the last line stderr was told.
Outcome outcomeOf(const Board& board, int code) {
  Outcome outcome{code, {}};
  const std::string& out = board.host.out;
  std::size_t at = out.find("Runtime error ");
  if (at == std::string::npos) return outcome;
  std::string err = board.host.err;
  if (err.ends_with('\n')) err.pop_back();
  outcome.stop = out.substr(at, out.find('\r', at) - at) + " " + err.substr(err.rfind('\n') + 1);
  return outcome;
}

// The dry run's prediction: its report's stop, and what it leaves on the
// host (nothing but the lock file it takes).
Outcome predictionOf(Board& board, const std::vector<std::string>& arguments) {
  const std::map<std::string, std::string> before = board.host.files();
  std::vector<std::string> dry = arguments;
  dry.insert(dry.begin(), "-n");
  Outcome predicted{board.runOnce(dry), {}};
  EXPECT_TRUE(board.host.files() == before) << "the dry run changed the host's files";
  const std::string& out = board.host.out;
  std::size_t report = out.find("\nDry run: ");
  EXPECT_NE(report, std::string::npos) << out;
  EXPECT_NE(out.find("\nExit code: " + std::to_string(predicted.code) + "\n", report),
            std::string::npos)
      << out;
  const std::string stopAt = "The run would stop: ";
  std::size_t stop = out.find(stopAt, report);
  if (stop != std::string::npos) {
    stop += stopAt.size();
    predicted.stop = out.substr(stop, out.find('\n', stop) - stop);
    // The run's own stop, before the report, is the one predicted.
    EXPECT_EQ(outcomeOf(board, predicted.code).stop, predicted.stop);
  }
  return predicted;
}

struct RefusalCase {
  const char* name;
  std::function<void(MemoryPlatform&)> refuse;
  int code;          // the run's exit code
  const char* what;  // the host path the stop names
};

TEST(DryRunRefusals, TheDryRunStopsWhereTheRunStops) {
  const RefusalCase cases[] = {
      {"a listing folder the run cannot change",
       [](MemoryPlatform& host) { host.makeFolderUnwritable("C:\\BBS\\F1"); }, dos::kAccessDenied,
       "C:\\BBS\\F1\\DIR1.NEW"},
      {"a read-only marker file",
       [](MemoryPlatform& host) { host.makeReadOnly("C:\\BBS\\DW-LAST.DAT"); }, dos::kAccessDenied,
       "C:\\BBS\\DW-LAST.DAT"},
      {"a read-only store", [](MemoryPlatform& host) { host.makeReadOnly("C:\\BBS\\DW-FILE.DAT"); },
       dos::kAccessDenied, "C:\\BBS\\DW-FILE.DAT"},
      {"a home folder the run cannot change",
       [](MemoryPlatform& host) { host.makeFolderUnwritable("C:\\BBS"); }, dos::kAccessDenied,
       "C:\\BBS\\DW-FILE.JNL"},
      {"a listing on a read-only drive", [](MemoryPlatform& host) { host.makeDriveReadOnly('D'); },
       dos::kWriteProtected, "D:\\FILES\\DIR2.NEW"},
      {"a full disk", [](MemoryPlatform& host) { host.limitFreeSpace('C', 0); },
       dos::kDiskWriteError, "C:\\BBS\\DW-FILE.JNL"},
      {"a listing's disk too full for its rewrite",
       [](MemoryPlatform& host) { host.limitFreeSpace('D', 8); }, dos::kDiskWriteError,
       "D:\\FILES\\DIR2.NEW"},
      // What the host allows, the dry run does too: a read-only listing is
      // replaced in its folder, and keeps its permissions.
      {"a read-only listing",
       [](MemoryPlatform& host) { host.makeReadOnly("C:\\BBS\\F1\\DIR1.TXT"); }, 0, nullptr},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board dry;
    layBoard(dry);
    c.refuse(dry.host);
    Outcome predicted = predictionOf(dry, {});

    Board real;
    layBoard(real);
    c.refuse(real.host);
    Outcome done = outcomeOf(real, real.runOnce());

    EXPECT_EQ(done.code, c.code) << real.host.err;
    EXPECT_EQ(predicted.code, done.code) << dry.host.out;
    EXPECT_EQ(predicted.stop, done.stop);
    if (c.what != nullptr) {
      EXPECT_NE(done.stop.find(c.what), std::string::npos) << done.stop;
    } else {
      EXPECT_EQ(done.stop, "");
    }
  }
}

// The space a run needs is what its files take at their largest, the
// store's journal, the new listings and the bulletin together, less what
// the files it replaces and erases gave back by then: on a disk with just
// that much free the dry run passes as the run does, and with a byte less
// both stop with a full disk at the same write.
TEST(DryRunRefusals, JustEnoughSpaceIsEnoughAndAByteLessIsAFullDisk) {
  auto realRun = [](std::uint64_t free) {
    Board real;
    layBoard(real);
    real.host.limitFreeSpace('C', free);
    return outcomeOf(real, real.runOnce());
  };
  // The least free space the run itself passes with, by halving.
  std::uint64_t fails = 0;
  std::uint64_t passes = 1 << 20;
  ASSERT_EQ(realRun(passes).code, 0);
  ASSERT_EQ(realRun(fails).code, dos::kDiskWriteError);
  while (passes - fails > 1) {
    std::uint64_t middle = (fails + passes) / 2;
    (realRun(middle).code == 0 ? passes : fails) = middle;
  }
  for (std::uint64_t free : {fails, passes}) {
    SCOPED_TRACE(free);
    Board dry;
    layBoard(dry);
    dry.host.limitFreeSpace('C', free);
    Outcome predicted = predictionOf(dry, {});
    Outcome done = realRun(free);
    EXPECT_EQ(predicted.code, done.code);
    EXPECT_EQ(predicted.stop, done.stop);
  }
}

}  // namespace
}  // namespace dtw
