// Every fault at every file operation of whole runs. For each board: one
// run without faults gives the number of file operations N and the board as
// it should be afterwards; then for every k in 1..N the kth operation fails,
// once alone and once with every later operation failing too, on a fresh
// copy of the board. After each faulted run:
// - the run stopped with the report of the failed operation's code, at that
//   operation, or went on where the failure has a meaning of its own;
// - every listing and the bulletin is whole: its old bytes or its new ones;
// - one more run without faults leaves the board exactly as the single
//   run without faults did: no count lost, none counted twice, nothing
//   left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "platform/platform.h"
#include "run/run.h"
#include "tests/reliability/sweep_boards.h"
#include "tests/support/memory_platform.h"

namespace dtw::testing {
namespace {

const char* spanName(FaultSpan span) {
  return span == FaultSpan::Once ? "once" : "from then on";
}

std::string logName(int node) {
  return "C:\\BBS\\udlog" + std::to_string(node) + ".txt";
}

int logNode(std::string_view name) {
  for (int node = 0; node < kNodeCount; ++node) {
    if (name == logName(node)) return node;
  }
  return -1;
}

bool isListingReadName(std::string_view name) {
  static const std::regex listing(R"(.*\\DIR[1-9]\.txt)");
  return std::regex_match(name.begin(), name.end(), listing);
}

// Whether the run goes on after operation i failed, by what the failure
// means: a log that cannot be opened is a node passed over (its lines wait
// for a later run), a listing that cannot be opened, or whose symbolic
// link cannot be followed, is left as it is, and a
// CONFER.CFG that cannot be opened passes over the slot it was opened for.
// Not so the opening again of a log to read it from its start: what the
// node's scan took from it is already tallied. Before the lock the run only
// looks whether it was started in the board's directory and whether its
// store was lost (DW-LAST.DAT read): a look that fails tells nothing, and
// the run goes on as it would have.
bool isPassedOver(const std::vector<Operation>& sequence, std::size_t i) {
  const Operation& op = sequence[i];
  bool beforeLock =
      std::none_of(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(i),
                   [](const Operation& before) { return before.op == Op::Lock; });
  if (op.op != Op::Lock && beforeLock) return true;
  if (op.op == Op::Identify) return false;
  if (op.op == Op::Links) return isListingReadName(op.name);
  if (op.op != Op::Open) return false;
  if (isListingReadName(op.name) || op.name == "C:\\BBS\\CONFER.CFG") return true;
  if (logNode(op.name) < 0) return false;
  for (std::size_t before = 0; before < i; ++before) {
    if (sequence[before].op == Op::Open && sequence[before].name == op.name) return false;
  }
  return true;
}

// The code of the run-time error report that ends stdout, or -1 when it
// does not end with one.
int reportedCode(const std::string& out) {
  static const std::regex report(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");
  std::size_t at = out.rfind("Runtime error ");
  if (at == std::string::npos) return -1;
  std::string tail = out.substr(at);
  std::smatch code;
  if (!std::regex_match(tail, code, report)) return -1;
  return std::stoi(code[1].str());
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<Operation> operations;
};

// The board's state after one run, and after one more without faults.
struct Outcome {
  Files afterRun;
  Files afterNextRun;
};

class FaultSweep : public ::testing::Test {
 protected:
  // The board between runs; each run gets it on a fresh platform of its own.
  void lay(const Files& files) { disk_ = files; }

  Files board() const { return disk_; }

  RunResult run(const SweptBoard& b, const std::function<void(MemoryPlatform&)>& faults = {}) {
    MemoryPlatform host("C:\\BBS");
    testing::lay(host, disk_);
    host.setEnv("BOARDROOT", "C:\\BBS");
    if (faults) faults(host);
    RunResult result;
    result.exitCode = exitCodeOf([&] { runMain(host, b.arguments); });
    result.out = std::move(host.out);
    result.err = std::move(host.err);
    result.operations = std::move(host.operations);
    disk_ = filesOf(host);
    return result;
  }

  // A run with node n's log unopenable, then a clean one: the board as a
  // faulted run that passed over that log and went on leaves it.
  const Outcome& withLogPassedOver(const SweptBoard& b, int node) {
    auto found = passedOverLog_.find(node);
    if (found != passedOverLog_.end()) return found->second;
    lay(b.files);
    Outcome outcome;
    RunResult first = run(b, [node](MemoryPlatform& host) {
      host.failOn(Op::Open, 1, dos::kAccessDenied, logName(node));
    });
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    outcome.afterRun = board();
    RunResult second = run(b);
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    outcome.afterNextRun = board();
    // Counted a run later, a node's downloads may stand in other places of
    // the store and rank otherwise among equal counts; the counts, markers
    // and listings are those of one whole run.
    Files expected = reference_.afterRun;
    Files actual = outcome.afterNextRun;
    EXPECT_EQ(sortedRecords(actual["BBS/DW-FILE.DAT"]), sortedRecords(expected["BBS/DW-FILE.DAT"]))
        << b.name << " with node " << node
        << "'s log passed over: " << contentText("BBS/DW-FILE.DAT", actual["BBS/DW-FILE.DAT"]);
    for (const char* path : {"BBS/DW-FILE.DAT", "BBS/TOPDOWNS.ASC"}) {
      actual.erase(path);
      expected.erase(path);
    }
    EXPECT_EQ(differences(actual, expected), "")
        << b.name << " with node " << node << "'s log passed over";
    return passedOverLog_.emplace(node, std::move(outcome)).first->second;
  }

  // Runs the board with operation k failing, and once more without faults;
  // returns what is wrong, one line each (empty: the fault was survived).
  std::string sweepOne(const SweptBoard& b, int k, FaultSpan span) {
    lay(b.files);
    RunResult faulted = run(b, [k, span](MemoryPlatform& host) { host.failOperation(k, span); });
    Files afterFault = board();
    std::string wrong;
    const std::vector<Operation>& ops = faulted.operations;
    auto first = static_cast<std::size_t>(k - 1);
    if (ops.size() <= first || ops[first].failedWith == 0) {
      return "  the run made " + std::to_string(ops.size()) + " operations; none failed at " +
             std::to_string(k) + "\n";
    }

    // The run stops at the first failure that has no meaning of its own,
    // with that failure's code; before it, every failure was passed over.
    std::size_t stop = ops.size();
    int passedOverLog = -1;
    bool wroteAfterPassedOverLog = false;
    for (std::size_t i = first; i < ops.size(); ++i) {
      if (ops[i].failedWith == 0) {
        if (passedOverLog >= 0 && ops[i].op == Op::Write) wroteAfterPassedOverLog = true;
        continue;
      }
      if (!isPassedOver(ops, i)) {
        stop = i;
        break;
      }
      if (logNode(ops[i].name) >= 0) passedOverLog = logNode(ops[i].name);
    }
    if (stop == ops.size()) {
      if (faulted.exitCode != 0 || faulted.out.find("Runtime error") != std::string::npos) {
        wrong += "  every failure was one to pass over, yet the run ended with " +
                 std::to_string(faulted.exitCode) + "\n";
      }
      ++wentOn_;
    } else {
      if (stop + 1 != ops.size()) {
        wrong += "  the run went on after '" + ops[stop].text + "' failed with " +
                 std::to_string(ops[stop].failedWith) + ": next '" + ops[stop + 1].text + "'\n";
      }
      if (faulted.exitCode != ops[stop].failedWith) {
        wrong += "  exit code " + std::to_string(faulted.exitCode) + ", expected " +
                 std::to_string(ops[stop].failedWith) + " of '" + ops[stop].text + "'\n";
      }
      if (reportedCode(faulted.out) != ops[stop].failedWith) {
        wrong += "  stdout does not end with the report of code " +
                 std::to_string(ops[stop].failedWith) + ": " +
                 shown(faulted.out.substr(faulted.out.size() -
                                          std::min<std::size_t>(faulted.out.size(), 40))) +
                 "\n";
      }
      std::string_view err = faulted.err;
      if (err.ends_with("\n")) err.remove_suffix(1);
      std::size_t lastLine = err.rfind('\n');
      err.remove_prefix(lastLine == std::string_view::npos ? 0 : lastLine + 1);
      if (!faulted.err.ends_with("\n") || !err.starts_with("downtallywarden: cannot ")) {
        wrong += "  stderr does not end with what could not be done: " + faulted.err;
      }
    }

    // Counted a run later, a passed-over node's downloads may stand in other
    // places of the store; the board is then as a run that passed it over
    // leaves it.
    const Outcome& expected =
        wroteAfterPassedOverLog ? withLogPassedOver(b, passedOverLog) : reference_;
    std::set<std::string> whole = {"BBS/TOPDOWNS.ASC"};
    for (const auto& [path, bytes] : b.files) {
      if (isListing(path)) whole.insert(path);
    }
    for (const std::string& path : whole) {
      std::optional<std::string> now = fileIn(afterFault, path);
      if (now != fileIn(b.files, path) && now != fileIn(expected.afterRun, path)) {
        wrong += "  " + path +
                 " is neither old nor new after the faulted run: " + contentText(path, now) + "\n";
      }
    }

    RunResult clean = run(b);
    if (clean.exitCode != 0) {
      wrong += "  the next run ended with " + std::to_string(clean.exitCode) + ": " + clean.err;
    }
    std::string differs = differences(board(), expected.afterNextRun);
    if (!differs.empty()) wrong += "  after the next run:\n" + differs;
    return wrong;
  }

  // leastOperations is the number of operations a whole run of the board
  // makes today, as a floor: a sweep over a run that did less (a board the
  // run refused, a stage that ended early, a platform that recorded
  // nothing) fails, however few operations went missing; a change that
  // makes a run do less on purpose lowers it.
  void sweep(const SweptBoard& b, int leastOperations) {
    lay(b.files);
    RunResult unfaulted = run(b);
    ASSERT_EQ(unfaulted.exitCode, 0) << unfaulted.out << unfaulted.err;
    reference_.afterRun = board();
    reference_.afterNextRun = reference_.afterRun;
    const std::vector<Operation> operations = unfaulted.operations;
    const int n = static_cast<int>(operations.size());
    ASSERT_GE(n, leastOperations) << b.name << ": the run without faults made too few operations";
    int survived = 0;
    for (int k = 1; k <= n; ++k) {
      for (FaultSpan span : {FaultSpan::Once, FaultSpan::FromThenOn}) {
        std::string wrong = sweepOne(b, k, span);
        if (wrong.empty()) {
          ++survived;
        } else {
          ADD_FAILURE() << b.name << ", k = " << k << " (" << spanName(span) << "), '"
                        << operations[static_cast<std::size_t>(k - 1)].text << "' failed:\n"
                        << wrong;
        }
      }
    }
    RecordProperty("operations", n);
    RecordProperty("faults_survived", survived);
    RecordProperty("runs_that_went_on", wentOn_);
    std::printf(
        "[  SWEEP   ] %s: %d operations, %d of %d faulted runs survived (%d went on past a "
        "failure with a meaning of its own)\n",
        b.name.c_str(), n, survived, 2 * n, wentOn_);
  }

 private:
  Files disk_;
  Outcome reference_;
  std::map<int, Outcome> passedOverLog_;
  int wentOn_ = 0;  // faulted runs that ended normally
};

TEST_F(FaultSweep, FirstRun) {
  sweep(firstRun(), 177);
}

TEST_F(FaultSweep, NightlyRun) {
  sweep(nightly(), 176);
}

TEST_F(FaultSweep, ShortConferFileAndMissingLogs) {
  sweep(shortConfig(), 122);
}

TEST_F(FaultSweep, RunAfterAStopInACommit) {
  sweep(interruptedCommit(), 140);
}

}  // namespace
}  // namespace dtw::testing
