// The program run again and again while nodes write their logs: a writer
// process appends download lines in pieces that end anywhere in a line (as a
// node's several writes do), with short pauses, and the runs read the logs
// as they grow. Once the writer is done and one more run has finished, every
// line the writer wrote is counted exactly once, under its own name, and
// each node's marker is the stamp of its last download line.
//
// The writer's lines and pieces come from a seed (DTW_LIVE_SEED overrides
// the fixed one, to explore); which run meets which piece is up to the
// machine, so a failure names the seed and how the runs fell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <random>

#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultSeed = 20270302;
constexpr int kWrittenNodes[] = {0, 2, 3, 5, 7, 9};  // node 0's log has lines counted before
constexpr int kLines = 4000;

// The names the writer downloads: some the store holds before, some new to
// it, each new one always in the same conference.
struct WrittenName {
  const char* name;
  std::uint8_t conference;
};
constexpr WrittenName kNames[] = {
    {"PKZ204G.ZIP", 1}, {"QEDIT3.ZIP", 1}, {"TETRIX.ZIP", 2},   {"LIVE1.ZIP", 3},
    {"LIVE2.ARJ", 4},   {"LIVE3.ZIP", 5},  {"LIVELONG.LZH", 6}, {"L4.EXE", 7},
};

// One write of the writer: `length` bytes of a node's text from `offset`,
// after a pause.
struct Piece {
  int node;
  std::size_t offset;
  std::size_t length;
  long pauseMicros;
};

struct WriterPlan {
  std::map<int, std::string> text;               // what each node's log gains
  std::map<std::string, int> downloads;          // by name
  std::map<int, std::string> lastDownloadStamp;  // by node
  std::vector<Piece> pieces;
};

std::uint64_t seedFromEnvironment() {
  const char* text = std::getenv("DTW_LIVE_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

// Every line has a stamp of its own: one second more than the line before,
// on whichever node it is.
std::string stampOf(int line) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "03/04/2027 %02d:%02d:%02d", line / 3600, line / 60 % 60,
                line % 60);
  return stamp;
}

WriterPlan makePlan(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  auto below = [&random](std::uint64_t n) { return random() % n; };
  WriterPlan plan;
  constexpr std::size_t kNodes = std::size(kWrittenNodes);
  for (int i = 0; i < kLines; ++i) {
    int node = kWrittenNodes[below(kNodes)];
    std::string stamp = stampOf(i);
    std::string line;
    if (below(8) == 0) {
      line = stamp + " login  Live Caller " + std::to_string(i) + "  14400 baud";
    } else {
      const WrittenName& name = kNames[below(std::size(kNames))];
      line = stamp + " down " + name.name + " " + std::to_string(1000 + below(90000)) +
             " bytes conf:" + std::to_string(name.conference) + " cps:1610 Live Caller";
      ++plan.downloads[name.name];
      plan.lastDownloadStamp[node] = stamp;
    }
    plan.text[node] += line + "\r\n";
  }
  // The nodes take turns at random, each writing its text in pieces that
  // end anywhere, now and then right after a CR, before its LF; half of the
  // writes follow one another at once, the others after up to 150 us.
  std::map<int, std::size_t> written;
  for (;;) {
    std::vector<int> busy;
    for (int node : kWrittenNodes) {
      if (written[node] < plan.text[node].size()) busy.push_back(node);
    }
    if (busy.empty()) break;
    int node = busy[below(busy.size())];
    const std::string& text = plan.text[node];
    std::size_t from = written[node];
    std::size_t length = 1 + below(40);
    std::size_t cr = text.find('\r', from);
    if (below(6) == 0 && cr != std::string::npos) length = cr - from + 1;
    length = std::min(length, text.size() - from);
    long pause = below(2) == 0 ? 0 : static_cast<long>(below(150));
    plan.pieces.push_back({node, from, length, pause});
    written[node] += length;
  }
  return plan;
}

// The writer's whole life, in the forked child: only system calls, and an
// exit code that says whether every write went through.
[[noreturn]] void runWriter(const WriterPlan& plan, const fs::path& home) {
  std::map<int, int> logs;
  for (int node : kWrittenNodes) {
    fs::path log = home / ("udlog" + std::to_string(node) + ".txt");
    logs[node] = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (logs[node] < 0) ::_exit(2);
  }
  for (const Piece& piece : plan.pieces) {
    if (piece.pauseMicros > 0) {
      timespec pause{0, piece.pauseMicros * 1000};
      while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
    }
    const char* bytes = plan.text.at(piece.node).data() + piece.offset;
    std::size_t left = piece.length;
    while (left > 0) {
      ssize_t put = ::write(logs[piece.node], bytes, left);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ::_exit(3);
      bytes += put;
      left -= static_cast<std::size_t>(put);
    }
  }
  ::_exit(0);
}

struct StoredCount {
  int downloads;
  int conference;
  bool operator==(const StoredCount&) const = default;
};

void PrintTo(const StoredCount& count, std::ostream* os) {
  *os << count.downloads << " downloads, conference " << count.conference;
}

// The store by name; a name stored twice shows as a failure.
std::map<std::string, StoredCount> storedCounts(const std::string& store) {
  std::map<std::string, StoredCount> counts;
  EXPECT_EQ(store.size() % kDownloadRecordSize, 0u) << "the store holds a partial record";
  for (const testing::StoreRecord& record : testing::recordsOf(store)) {
    EXPECT_FALSE(counts.contains(record.name)) << record.name << " has two records";
    counts[record.name] = {record.downloads, record.conference};
  }
  return counts;
}

std::string storedMarker(const std::string& markers, int node) {
  if ((static_cast<std::size_t>(node) + 1) * kMarkerRecordSize > markers.size()) {
    return "(no record)";
  }
  return testing::markerOf(markers, node);
}

// A writer that a failed assertion must not leave running.
struct Writer {
  pid_t pid;
  bool waited = false;
  int status = 0;
  bool hasEnded() {
    if (!waited && ::waitpid(pid, &status, WNOHANG) == pid) waited = true;
    return waited;
  }
  ~Writer() {
    if (waited) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
};

class LiveWriter : public BoardRun {};

TEST_F(LiveWriter, EveryLineWrittenDuringTheRunsIsCountedOnce) {
  const std::uint64_t seed = seedFromEnvironment();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set DTW_LIVE_SEED to run another)");
  const WriterPlan plan = makePlan(seed);

  copyBoard();
  ASSERT_EQ(run().exitCode, 0);
  const Tree counted = tree();
  std::map<std::string, StoredCount> expected = storedCounts(counted.at("BBS/DW-FILE.DAT"));
  for (const WrittenName& name : kNames) {
    int downloads = plan.downloads.contains(name.name) ? plan.downloads.at(name.name) : 0;
    if (downloads == 0) continue;
    if (expected.contains(name.name)) {
      expected[name.name].downloads += downloads;
    } else {
      expected[name.name] = {downloads, name.conference};
    }
  }

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) runWriter(plan, home());
  Writer writer{pid};
  int runs = 0;
  std::string failedRuns;
  while (!writer.hasEnded()) {
    BinaryRun result = run();
    ++runs;
    if (result.exitCode != 0) {
      failedRuns += "run " + std::to_string(runs) + " ended with " +
                    std::to_string(result.exitCode) + ": " + result.err;
    }
  }
  ASSERT_TRUE(WIFEXITED(writer.status) && WEXITSTATUS(writer.status) == 0)
      << "the writer failed, status " << writer.status;
  ASSERT_EQ(run().exitCode, 0);
  ++runs;
  SCOPED_TRACE(std::to_string(runs) + " runs beside the writer's " +
               std::to_string(plan.pieces.size()) + " writes of " + std::to_string(kLines) +
               " lines");
  RecordProperty("runs", runs);
  RecordProperty("writes", static_cast<int>(plan.pieces.size()));
  EXPECT_EQ(failedRuns, "");
  EXPECT_GE(runs, 5) << "too few runs met the writer at work";

  Tree after = tree();
  for (int node : kWrittenNodes) {
    std::string log = "BBS/udlog" + std::to_string(node) + ".txt";
    std::string before = counted.contains(log) ? counted.at(log) : "";
    EXPECT_EQ(after[log], before + plan.text.at(node)) << log;
  }
  EXPECT_EQ(storedCounts(after["BBS/DW-FILE.DAT"]), expected);
  for (int node = 0; node < kNodeCount; ++node) {
    std::string want = plan.lastDownloadStamp.contains(node)
                           ? plan.lastDownloadStamp.at(node)
                           : storedMarker(counted.at("BBS/DW-LAST.DAT"), node);
    EXPECT_EQ(storedMarker(after["BBS/DW-LAST.DAT"], node), want) << "node " << node;
  }
  EXPECT_EQ(after["BBS/DW-LAST.DAT"].size(), kNodeCount * kMarkerRecordSize);
}

}  // namespace
}  // namespace dtw::e2e
