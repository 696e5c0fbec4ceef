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

#include "counting/commit_journal.h"
#include "formats/confer_cfg.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "platform/platform.h"
#include "run/run.h"
#include "tests/support/board_files.h"
#include "tests/support/memory_platform.h"

namespace dtw::testing {
namespace {

using Files = std::map<std::string, std::string>;  // path below drive C -> bytes

struct Board {
  std::string name;
  Files files;
  std::vector<std::string> arguments;
};

// The arguments that leave the slots from `first` to 200 alone. Each slot
// the walk visits costs its operations in every run and a faulted run for
// each of them; slots beyond the configured ones all cost the same four,
// which the short CONFER.CFG board sweeps on two of them.
std::vector<std::string> slotsFrom(int first) {
  std::vector<std::string> arguments;
  for (int k = first; k <= 200; ++k) arguments.push_back(std::to_string(k));
  return arguments;
}

TestSlot slot(const std::string& path0, std::vector<std::string> listings) {
  TestSlot made;
  made.path0 = path0;
  made.listings = std::move(listings);
  return made;
}

// Nothing counted before: the store, the markers and the bulletin are made.
// Three nodes have logged downloads (node 1 is still writing its last line)
// and three conferences have a listing each, all of which gain counts.
Board firstRun() {
  Files files;
  files["BBS/CONFER.CFG"] = conferenceFile({
      slot("C:\\BBS\\UTIL\\", {"C:\\BBS\\FILES\\UTIL\\"}),
      slot("C:\\BBS\\GAMES\\", {"C:\\BBS\\FILES\\GAMES\\"}),
      slot("C:\\BBS\\TEXT\\", {"C:\\BBS\\FILES\\TEXT\\"}),
  });
  files["BBS/udlog0.txt"] = crlf({"03/02/2027 20:15:02 login  Ann Lee  14400 baud",
                                  downloadLine("03/02/2027 20:16:40", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 20:18:12", "TETRIS.ZIP", 2),
                                  "03/02/2027 20:30:00 logoff Ann Lee  15 min"});
  files["BBS/udlog1.txt"] = crlf({downloadLine("03/02/2027 21:01:00", "STORY.TXT", 3),
                                  downloadLine("03/02/2027 21:05:00", "PKZ.ZIP", 1)}) +
                            "03/02/2027 21:50:00 down QEDIT.ZIP 98";
  files["BBS/udlog2.txt"] = crlf({downloadLine("03/02/2027 22:00:00", "DOOM.ZIP", 2),
                                  downloadLine("03/02/2027 22:04:00", "TETRIS.ZIP", 2)});
  files["BBS/FILES/UTIL/DIR1.TXT"] = crlf(
      {"PKZ.ZIP     202574  Compressor", " the one everybody uses", "QEDIT.ZIP    98304  Editor"});
  files["BBS/FILES/GAMES/DIR1.TXT"] = crlf(
      {"TETRIS.ZIP   40960  Falling blocks", "DOOM.ZIP    500000  Shareware episode", " [DL: 0]"});
  files["BBS/FILES/TEXT/DIR1.TXT"] = crlf({"STORY.TXT     2048  A short story", "...", "END.TXT"});
  return {"first-run", files, slotsFrom(4)};
}

// A night after earlier runs: new lines after the markers of nodes 0 and 1,
// node 3's log rotated (its marker is gone from it, so it is read from its
// start again), a listing whose counts stand and two that change, and a
// TOPDOWNS.NEW left by a run that stopped in the bulletin.
Board nightly() {
  Files files;
  files["BBS/CONFER.CFG"] = conferenceFile({
      slot("C:\\BBS\\UTIL\\", {"C:\\BBS\\FILES\\UTIL\\"}),
      slot("C:\\BBS\\GAMES\\", {"C:\\BBS\\FILES\\GAMES\\"}),
      slot("C:\\BBS\\DOCS\\", {"C:\\BBS\\FILES\\DOCS\\"}),
  });
  files["BBS/DW-FILE.DAT"] = storeFile({{"PKZ.ZIP", 5}, {"TETRIS.ZIP", 3}, {"MANUAL.TXT", 2}});
  files["BBS/DW-LAST.DAT"] = markerFile(
      {{0, "03/01/2027 20:16:40"}, {1, "03/01/2027 21:00:00"}, {3, "02/20/2027 10:00:00"}});
  files["BBS/udlog0.txt"] = crlf({downloadLine("03/01/2027 20:10:00", "PKZ.ZIP", 1),
                                  downloadLine("03/01/2027 20:16:40", "TETRIS.ZIP", 2),
                                  downloadLine("03/02/2027 20:01:00", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 20:05:00", "NEWGAME.ZIP", 2)});
  files["BBS/udlog1.txt"] = crlf({downloadLine("03/01/2027 21:00:00", "MANUAL.TXT", 3),
                                  "03/01/2027 21:10:00 logoff Ann Lee  10 min",
                                  downloadLine("03/02/2027 21:30:00", "TETRIS.ZIP", 2)});
  files["BBS/udlog3.txt"] = crlf({downloadLine("03/02/2027 09:00:00", "NEWGAME.ZIP", 2),
                                  downloadLine("03/02/2027 09:02:00", "PKZ.ZIP", 1)});
  files["BBS/FILES/UTIL/DIR1.TXT"] =
      crlf({"PKZ.ZIP     202574  Compressor", " [DL: 5]", "QEDIT.ZIP    98304  Editor"});
  files["BBS/FILES/GAMES/DIR1.TXT"] =
      crlf({"TETRIS.ZIP   40960  Falling blocks", " [DL: 3]", "NEWGAME.ZIP  10240  Brand new"});
  files["BBS/FILES/DOCS/DIR1.TXT"] = crlf({"MANUAL.TXT    4096  The manual", " [DL: 2]"});
  files["BBS/TOPDOWNS.ASC"] = crlf({"", "     the bulletin of the night before"});
  files["BBS/TOPDOWNS.NEW"] = "\r\n     half a bul";
  return {"nightly", files, slotsFrom(4)};
}

// A CONFER.CFG that ends inside slot 3's record (the board never finished
// configuring it) and two slots that lie beyond its end, a slot whose second
// listing does not exist and one on a drive the host does not have; only
// node 4 has a log, and node 2's marker stands for a log that is gone.
Board shortConfig() {
  Files files;
  TestSlot util = slot("C:\\BBS\\UTIL\\", {"C:\\BBS\\FILES\\UTIL\\", "C:\\BBS\\FILES\\UTIL\\"});
  std::string config = conferenceFile({util, slot("C:\\BBS\\CDROM\\", {"D:\\CDROM\\"}),
                                       slot("C:\\BBS\\GAMES\\", {"C:\\BBS\\FILES\\GAMES\\"})});
  files["BBS/CONFER.CFG"] = config.substr(0, 2 * kConferenceSlotSize + 300);
  files["BBS/DW-FILE.DAT"] = storeFile({{"PKZ.ZIP", 5}});
  files["BBS/DW-LAST.DAT"] = markerFile({{2, "03/01/2027 20:00:00"}});
  files["BBS/udlog4.txt"] = crlf({downloadLine("03/02/2027 19:00:00", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 19:03:00", "TETRIS.ZIP", 2)});
  files["BBS/FILES/UTIL/DIR1.TXT"] = crlf({"PKZ.ZIP     202574  Compressor", " [DL: 5]"});
  files["BBS/FILES/GAMES/DIR1.TXT"] = crlf({"TETRIS.ZIP   40960  Falling blocks"});
  files["BBS/TOPDOWNS.ASC"] = crlf({"", "     the bulletin of the night before"});
  return {"short-config", files, slotsFrom(6)};
}

// The night after a run that stopped inside node 0's commit: the store got
// the commit's counts, the marker did not, and DW-FILE.JNL holds the whole
// commit, which this run completes before it counts node 0's one new line
// and node 1's log.
Board interruptedCommit() {
  Files files;
  files["BBS/CONFER.CFG"] = conferenceFile({slot("C:\\BBS\\UTIL\\", {"C:\\BBS\\FILES\\UTIL\\"})});
  files["BBS/DW-FILE.DAT"] = storeFile({{"PKZ.ZIP", 3}, {"QEDIT.ZIP", 1}});
  files["BBS/DW-LAST.DAT"] = markerFile({{0, "03/01/2027 20:00:00"}});
  CommitJournal journal;
  journal.node = 0;
  journal.marker = makeMarkerRecord("03/02/2027 20:05:00");
  journal.records = {{0, makeDownloadRecord("PKZ.ZIP", 3, 1)},
                     {1, makeDownloadRecord("QEDIT.ZIP", 1, 1)}};
  std::vector<std::uint8_t> bytes = encodeJournal(journal);
  files["BBS/DW-FILE.JNL"] = std::string(bytes.begin(), bytes.end());
  files["BBS/udlog0.txt"] = crlf({downloadLine("03/01/2027 20:00:00", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 20:01:00", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 20:05:00", "QEDIT.ZIP", 1),
                                  downloadLine("03/02/2027 21:00:00", "PKZ.ZIP", 1)});
  files["BBS/udlog1.txt"] = crlf({downloadLine("03/02/2027 22:00:00", "QEDIT.ZIP", 1)});
  files["BBS/FILES/UTIL/DIR1.TXT"] =
      crlf({"PKZ.ZIP     202574  Compressor", " [DL: 2]", "QEDIT.ZIP    98304  Editor"});
  files["BBS/TOPDOWNS.ASC"] = crlf({"", "     the bulletin of the night before"});
  return {"interrupted-commit", files, slotsFrom(2)};
}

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

bool isListing(const std::string& path) {
  static const std::regex listing(R"(.*/DIR[1-9]\.TXT)");
  return std::regex_match(path, listing);
}

// Whether the run goes on after operation i failed, by what the failure
// means: a log that cannot be opened is a node passed over (its lines wait
// for a later run), a listing that cannot be opened, or whose symbolic
// link cannot be followed, is left as it is, and a
// CONFER.CFG that cannot be opened passes over the slot it was opened for.
// Not so the opening again of a log to read it from its start: what the
// node's scan took from it is already tallied.
bool isPassedOver(const std::vector<Operation>& sequence, std::size_t i) {
  const Operation& op = sequence[i];
  if (op.op == Op::Links) return isListingReadName(op.name);
  if (op.op != Op::Open) return false;
  if (isListingReadName(op.name) || op.name == "C:\\BBS\\CONFER.CFG") return true;
  if (logNode(op.name) < 0) return false;
  for (std::size_t before = 0; before < i; ++before) {
    if (sequence[before].op == Op::Open && sequence[before].name == op.name) return false;
  }
  return true;
}

std::string recordsText(const std::string& bytes) {
  std::string text;
  for (const StoreRecord& record : recordsOf(bytes)) {
    text += record.name + "=" + std::to_string(record.downloads) + " ";
  }
  if (bytes.size() % kDownloadRecordSize != 0) text += "+" + std::to_string(bytes.size() % 16);
  return text;
}

std::string markersText(const std::string& bytes) {
  std::string text;
  for (std::size_t node = 0; (node + 1) * kMarkerRecordSize <= bytes.size(); ++node) {
    text += "'" + markerOf(bytes, static_cast<int>(node)) + "' ";
  }
  if (bytes.size() % kMarkerRecordSize != 0) text += "+" + std::to_string(bytes.size() % 256);
  return text;
}

std::string shown(std::string_view bytes) {
  std::string text;
  for (char c : bytes.substr(0, std::min<std::size_t>(bytes.size(), 120))) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return "\"" + text + (bytes.size() > 120 ? "\"..." : "\"");
}

// A file of the board in words a reader of a failure can use: the records
// of the store and the markers, or a text's size and, when it is compared
// with another, its first line that differs.
std::string contentText(const std::string& path, const std::optional<std::string>& bytes,
                        const std::optional<std::string>& other = std::nullopt) {
  if (!bytes) return "missing";
  if (path.ends_with("DW-FILE.DAT")) return "[" + recordsText(*bytes) + "]";
  if (path.ends_with("DW-LAST.DAT")) return "[" + markersText(*bytes) + "]";
  std::string text = std::to_string(bytes->size()) + " bytes";
  if (!other) return text + " " + shown(*bytes);
  std::size_t at = 0;
  while (at < bytes->size() && at < other->size() && (*bytes)[at] == (*other)[at]) ++at;
  std::size_t line = bytes->rfind('\n', at == 0 ? 0 : at - 1);
  line = line == std::string::npos || at == 0 ? 0 : line + 1;
  return text + ", from byte " + std::to_string(line) + " " + shown(bytes->substr(line));
}

std::optional<std::string> fileIn(const Files& files, const std::string& path) {
  auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// The differences between two states of the board, one per line.
std::string differences(const Files& actual, const Files& expected) {
  std::set<std::string> paths;
  for (const auto& [path, bytes] : actual) paths.insert(path);
  for (const auto& [path, bytes] : expected) paths.insert(path);
  std::string text;
  for (const std::string& path : paths) {
    std::optional<std::string> got = fileIn(actual, path);
    std::optional<std::string> want = fileIn(expected, path);
    if (got == want) continue;
    text += "  " + path + " is " + contentText(path, got, want) + ", expected " +
            contentText(path, want, got) + "\n";
  }
  return text;
}

// The records of a store, in name order.
std::vector<std::string> sortedRecords(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + kDownloadRecordSize <= bytes.size(); at += kDownloadRecordSize) {
    records.push_back(bytes.substr(at, kDownloadRecordSize));
  }
  std::sort(records.begin(), records.end());
  return records;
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

  RunResult run(const Board& b, const std::function<void(MemoryPlatform&)>& faults = {}) {
    MemoryPlatform host("C:\\BBS");
    for (const auto& [path, bytes] : disk_) host.put("C:\\" + path, bytes);
    host.setEnv("BOARDROOT", "C:\\BBS");
    if (faults) faults(host);
    RunResult result;
    result.exitCode = exitCodeOf([&] { runMain(host, b.arguments); });
    result.out = std::move(host.out);
    result.err = std::move(host.err);
    result.operations = std::move(host.operations);
    disk_.clear();
    for (auto& [name, bytes] : host.files()) {
      std::string path = name.substr(3);  // below "C:\"
      std::replace(path.begin(), path.end(), '\\', '/');
      disk_[path] = std::move(bytes);
    }
    return result;
  }

  // A run with node n's log unopenable, then a clean one: the board as a
  // faulted run that passed over that log and went on leaves it.
  const Outcome& withLogPassedOver(const Board& b, int node) {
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
  std::string sweepOne(const Board& b, int k, FaultSpan span) {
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

  // leastOperations is a floor under the operations a whole run of the
  // board makes, so that a sweep over a run that did next to nothing (a
  // board the run refused, a platform that recorded nothing) fails.
  void sweep(const Board& b, int leastOperations) {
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
  sweep(firstRun(), 150);
}

TEST_F(FaultSweep, NightlyRun) {
  sweep(nightly(), 150);
}

TEST_F(FaultSweep, ShortConferFileAndMissingLogs) {
  sweep(shortConfig(), 100);
}

TEST_F(FaultSweep, RunAfterAStopInACommit) {
  sweep(interruptedCommit(), 120);
}

}  // namespace
}  // namespace dtw::testing
