#include "counting/node_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>

#include "counting/commit_journal.h"
#include "formats/crc32.h"
#include "formats/journal_file.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

std::string download(int i, const std::string& name, int conference = 1) {
  return downloadLine(stamp(i), name, conference);
}

std::string logon(int i) {
  return stamp(i) + " Ann Caller logged on at 14400 bps";
}

using Recs = Records;

// Logs under BOARDROOT "BBS", a folder of the current directory.
struct NodeScan : ::testing::Test {
  Board board{"BBS"};
  MemoryPlatform& host = board.host;

  void writeLog(int node, const std::vector<std::string>& lines) { board.writeLog(node, lines); }
  void appendLog(int node, std::string_view bytes) { host.append(board.logName(node), bytes); }
  // The boards here keep markers without a store, and their logs in a
  // folder of their own: each run starts its store on purpose.
  int run() { return board.runOnce({"--new-store"}); }
  // A run as far as its first node, for scanning nodes one by one.
  struct StartedRun {
    explicit StartedRun(Platform& host) : context(host) {}
    StageContext context;  // 20 KB of buffers: kept off the stack
    CountStore store;
    ScannedLogs scanned;
  };
  std::unique_ptr<StartedRun> startRun() {
    auto started = std::make_unique<StartedRun>(host);
    started->store.bind(started->context, "DW-FILE.DAT");
    return started;
  }
  void scanNode(StartedRun& started, int node) {
    dtw::scanNode(started.context, started.store, "BBS\\", node, started.scanned);
  }

  std::string markerBytes() { return board.file(kMarkerFileName); }
  std::string storeBytes() { return board.file("DW-FILE.DAT"); }
  bool storeExists() { return board.exists("DW-FILE.DAT"); }
  std::string marker(int node) {
    if (markerBytes().size() < (static_cast<std::size_t>(node) + 1) * kMarkerRecordSize) {
      return "<no record>";
    }
    return board.marker(node);
  }
  void writeMarkers(const std::map<int, std::string>& markers) { board.writeMarkers(markers); }
  Recs records() { return board.records(); }
  void writeStore(const Recs& recs) { board.writeStore(recs); }
  std::string row(int number) { return board.screenRow(number); }
  static std::string scanRow(char spinner) {
    return std::string(" SCANNING FOR FILE [") + spinner + "]";
  }
  void writeJournal(const CommitJournal& journal, std::size_t length = SIZE_MAX) {
    std::vector<std::uint8_t> bytes = encodeJournal(journal);
    bytes.resize(std::min(length, bytes.size()));
    host.put(kJournalFileName, bytes);
  }
};

// What the run made of a warning: the messages, one a line.
std::vector<std::string> warningsIn(const std::string& err) {
  std::vector<std::string> said;
  const std::string mark = "downtallywarden: warning: ";
  for (std::size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at)) {
    at += mark.size();
    said.push_back(err.substr(at, err.find('\n', at) - at));
  }
  return said;
}

// A log that is there but cannot be opened leaves the bulletin short of its
// node's downloads: the run says so in the host's words and goes on with
// the other nodes, its exit code as before. A node without a log says
// nothing, but a board where no node has one hears of it once.
TEST_F(NodeScan, ALogThatCannotBeOpenedAndNoLogAtAllAreSaid) {
  board.writeFile("BBS\\CONFER.CFG", "");
  writeLog(2, {download(1, "TWO.ZIP")});
  writeLog(3, {download(2, "THREE.ZIP")});
  writeLog(4, {download(3, "FOUR.ZIP")});
  writeLog(5, {download(4, "FIVE.ZIP")});
  // The first run's operations show where node 3's log is opened; that
  // open then fails as the host would, with its words.
  ASSERT_EQ(run(), 0);
  int logOpen = 0;
  for (std::size_t i = 0; i < host.operations.size(); ++i) {
    if (host.operations[i].text == "open BBS\\udlog3.txt mode 40")
      logOpen = static_cast<int>(i) + 1;
  }
  ASSERT_GT(logOpen, 0);
  host.remove("DW-FILE.DAT");
  host.remove(kMarkerFileName);
  host.remove("TOPDOWNS.ASC");
  host.failOperation(logOpen, FaultSpan::Once);
  host.failOn(Op::Open, 1, dos::kTooManyOpenFiles, "udlog4");
  host.failOn(Op::Open, 1, dos::kGeneralFailure, "udlog5");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(
      warningsIn(host.err),
      (std::vector<std::string>{
          "cannot open BBS\\udlog3.txt (C:\\BBS\\BBS\\udlog3.txt): " + hostText(EACCES) +
              "; its downloads wait for a run that can read it",
          "cannot open BBS\\udlog4.txt: injected fault; its downloads wait for a run that can "
          "read it",
          "cannot open BBS\\udlog5.txt: injected fault; its downloads wait for a run that can "
          "read it",
      }))
      << host.err;
  EXPECT_EQ(records(), (Recs{{"TWO.ZIP", 1, 1}}));

  for (int node : {2, 3, 4, 5}) host.remove(board.logName(node));
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(warningsIn(host.err),
            std::vector<std::string>{"no node log in the home directory C:\\BBS\\BBS (udlog0.txt "
                                     "to udlog9.txt); nothing is counted"})
      << host.err;
}

TEST_F(NodeScan, TheRoadOfOneDownload) {
  writeStore({{"OTHER.ZIP", 2, 1}, {"FILE.ZIP", 6, 7}});
  writeMarkers({{3, stamp(2)}, {5, stamp(99)}});
  writeLog(3, {download(1, "FILE.ZIP", 7), download(2, "FILE.ZIP", 7), logon(3),
               download(4, "FILE.ZIP", 7)});
  std::string before = markerBytes();

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(records(), (Recs{{"OTHER.ZIP", 2, 1}, {"FILE.ZIP", 7, 7}}));
  std::string expected = before;
  // The last counted line is the log's last: it ends at the log's end.
  std::string last = download(4, "FILE.ZIP", 7) + "\r\n";
  std::span<const std::uint8_t> lastBytes(reinterpret_cast<const std::uint8_t*>(last.data()),
                                          last.size());
  MarkerRecord record3 = makeMarkerRecord(
      stamp(4), LineExtent{board.file(board.logName(3)).size(),
                           static_cast<std::uint32_t>(last.size()), crc32(lastBytes)});
  expected.replace(3 * kMarkerRecordSize, kMarkerRecordSize,
                   reinterpret_cast<const char*>(record3.data()), record3.size());
  // Record 3 whole: the stamp, then zeros up to the point; the rest untouched.
  EXPECT_EQ(markerBytes(), expected);
}

TEST_F(NodeScan, ANodesCommitIsJournalledAndFlushedBeforeTheNextNode) {
  writeStore({{"FILE.ZIP", 6, 7}});
  writeMarkers({});
  writeLog(3, {download(1, "FILE.ZIP", 7), download(2, "NEW.ZIP", 2)});
  std::unique_ptr<StartedRun> scan = startRun();

  scanNode(*scan, 3);
  EXPECT_EQ(host.opTexts(), (std::vector<std::string>{
                                "open DW-LAST.DAT mode 02",
                                "seek DW-LAST.DAT 768",
                                "close DW-LAST.DAT",
                                "open BBS\\udlog3.txt mode 40",
                                "identify BBS\\udlog3.txt",  // not an earlier node's log
                                "open DW-FILE.DAT mode 02",  // the store, read on the first count
                                "close DW-FILE.DAT",
                                "close BBS\\udlog3.txt",
                                "open DW-LAST.DAT mode 02",
                                // the journal: one record changed, one appended
                                "create DW-FILE.JNL",
                                "write DW-FILE.JNL 305",
                                "sync DW-FILE.JNL",
                                "close DW-FILE.JNL",
                                "syncdir DW-FILE.JNL",
                                "open DW-FILE.DAT mode 02",
                                "seek DW-FILE.DAT 0",
                                "write DW-FILE.DAT 32",
                                "sync DW-FILE.DAT",
                                "close DW-FILE.DAT",
                                "seek DW-LAST.DAT 768",
                                "write DW-LAST.DAT 256",
                                "sync DW-LAST.DAT",
                                "close DW-LAST.DAT",
                                "erase DW-FILE.JNL",
                                "syncdir DW-FILE.JNL",
                            }));
  EXPECT_EQ(records(), (Recs{{"FILE.ZIP", 7, 7}, {"NEW.ZIP", 1, 2}}));
  EXPECT_EQ(marker(3), stamp(2));
}

struct SkipCase {
  const char* what;
  std::string marker;
  std::vector<std::string> lines;
  Recs counted;  // the store afterwards; empty: no store
  std::string markerAfter;
  char spinner;  // where the spinner stops: one step per line counted over
};

TEST_F(NodeScan, OnlyLinesAfterTheMarkersRunAreCounted) {
  const std::vector<std::string> seven = {
      download(1, "F1.ZIP"), download(2, "F2.ZIP"), download(3, "F3.ZIP"), download(4, "F4.ZIP"),
      download(5, "F5.ZIP"), download(6, "F6.ZIP"), download(7, "F7.ZIP")};
  const Recs all = {{"F1.ZIP", 1, 1}, {"F2.ZIP", 1, 1}, {"F3.ZIP", 1, 1}, {"F4.ZIP", 1, 1},
                    {"F5.ZIP", 1, 1}, {"F6.ZIP", 1, 1}, {"F7.ZIP", 1, 1}};
  std::vector<std::string> sameSecond = seven;
  sameSecond[5] = stamp(5) + " Bob down F6.ZIP conf:1 ";  // line 6 holds line 5's stamp
  std::vector<std::string> quoted = seven;
  quoted[2] = "[" + stamp(3) + "] Ann down F3.ZIP conf:1 ";

  const SkipCase cases[] = {
      {"no marker: the whole log", "", seven, all, stamp(7), '-'},
      {"marker on lines 5 and 6", stamp(5), sameSecond, {{"F7.ZIP", 1, 1}}, stamp(7), '|'},
      {"marker on the last line", stamp(7), seven, {}, stamp(7), '|'},
      {"marker not in the log", stamp(3600), seven, all, stamp(7), '-'},
      {"marker inside a line",
       stamp(3),
       quoted,
       {{"F4.ZIP", 1, 1}, {"F5.ZIP", 1, 1}, {"F6.ZIP", 1, 1}, {"F7.ZIP", 1, 1}},
       stamp(7),
       '\\'},
      {"only blank-down-blank counts",
       "",
       {stamp(1) + " Ann download F1.ZIP conf:1 ", stamp(2) + " Sundowner downloaded F2.ZIP ",
        download(3, "F3.ZIP", 4), stamp(4) + " Ann up F4.ZIP conf:1 ", logon(5)},
       {{"F3.ZIP", 1, 4}},
       stamp(3),
       '|'},
      {"no download line", stamp(3600), {logon(1), logon(2), logon(3)}, {}, stamp(3600), '-'},
      {"a line that names no file is no download",
       "",
       {download(1, "F1.ZIP"), stamp(2) + " Ann down  F2.ZIP conf:1 ",
        stamp(3) + " Ann down F3.ZIP", logon(4)},
       {{"F1.ZIP", 1, 1}},
       stamp(1),
       '\\'},
      {"only lines that name no file",
       stamp(3600),
       {stamp(1) + " Ann down  F1.ZIP conf:1 ", stamp(2) + " Ann down F2.ZIP"},
       {},
       stamp(3600),
       '/'},
      {"an empty log", stamp(1), {}, {}, stamp(1), '|'},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.what);
    host.remove("DW-FILE.DAT");
    writeMarkers({{0, c.marker}});
    writeLog(0, c.lines);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(storeExists(), !c.counted.empty());
    EXPECT_EQ(records(), c.counted);
    EXPECT_EQ(marker(0), c.markerAfter);
    EXPECT_EQ(row(7), scanRow(c.spinner));
  }
}

TEST_F(NodeScan, ScreenRowsAcrossNodes) {
  writeLog(0, {download(1, "A.ZIP"), logon(2), download(3, "B.ZIP")});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row(5), " Checking Node:9");
  EXPECT_EQ(row(6), " READING Timefile:.");  // over node 0's "Creating Timefile."
  EXPECT_EQ(row(7), scanRow('-'));           // node 0's three lines; no other node has a log
  // A log that cannot be opened leaves the next node's marker file its own
  // mode.
  const std::vector<std::string> ops = host.opTexts();
  auto failed = std::find(ops.begin(), ops.end(), "open BBS\\udlog1.txt mode 40");
  ASSERT_NE(failed, ops.end());
  EXPECT_EQ(*(failed + 1), "open DW-LAST.DAT mode 02");

  appendLog(0, download(4, "C.ZIP") + "\r\n" + logon(5) + "\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row(6), " READING Timefile:" + stamp(3));  // node 0's marker shows behind node 9's
  EXPECT_EQ(row(7), scanRow('/'));
}

TEST_F(NodeScan, ALastLineCountsOnceItIsEnded) {
  struct Case {
    const char* ending;
    Recs counted;
  };
  const Case cases[] = {
      {"\r\n", {{"A.ZIP", 1, 1}, {"LAST.ZIP", 1, 2}}},
      {"\r", {{"A.ZIP", 1, 1}, {"LAST.ZIP", 1, 2}}},
      {"\x1A", {{"A.ZIP", 1, 1}, {"LAST.ZIP", 1, 2}}},
      {"", {{"A.ZIP", 1, 1}}},  // still being written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.ending)));
    host.remove("DW-FILE.DAT");
    host.remove(kMarkerFileName);
    writeLog(0, {download(1, "A.ZIP")});
    appendLog(0, download(2, "LAST.ZIP", 2) + c.ending);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(records(), c.counted);
    EXPECT_EQ(row(7), scanRow('/'));  // the spinner turns for the unended line too
  }
}

TEST_F(NodeScan, AHalfWrittenLineIsCountedOnceUnderItsFullName) {
  writeLog(2, {download(1, "A.ZIP")});
  EXPECT_EQ(run(), 0);
  std::string store = storeBytes();
  std::string markers = markerBytes();

  appendLog(2, stamp(2) + " Ann Caller down LONGNA");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(storeBytes(), store);
  EXPECT_EQ(markerBytes(), markers);

  appendLog(2, "ME.ZIP conf:4 cps:1800\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(records(), (Recs{{"A.ZIP", 1, 1}, {"LONGNAME.ZIP", 1, 4}}));
  EXPECT_EQ(marker(2), stamp(2));
}

TEST_F(NodeScan, RunsCountEachLineExactlyOnce) {
  writeLog(0, {logon(1), download(2, "A.ZIP"), download(3, "B.ZIP", 2)});
  writeLog(4, {download(10, "B.ZIP", 5), download(11, "B.ZIP", 5), logon(12)});
  writeLog(9, {download(20, "C.ZIP", 3)});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(records(), (Recs{{"A.ZIP", 1, 1}, {"B.ZIP", 3, 2}, {"C.ZIP", 1, 3}}));
  std::string store = storeBytes();
  std::string markers = markerBytes();

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(storeBytes(), store);
  EXPECT_EQ(markerBytes(), markers);
  for (const std::string& op : host.opTexts())
    EXPECT_EQ(op.rfind("write DW-", 0), std::string::npos) << op;

  appendLog(
      4, download(13, "B.ZIP") + "\r\n" + logon(14) + "\r\n" + download(15, "D.ZIP", 6) + "\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(records(), (Recs{{"A.ZIP", 1, 1}, {"B.ZIP", 4, 2}, {"C.ZIP", 1, 3}, {"D.ZIP", 1, 6}}));
  EXPECT_EQ(marker(0), stamp(3));
  EXPECT_EQ(marker(4), stamp(15));
  EXPECT_EQ(marker(9), stamp(20));
  store = storeBytes();
  markers = markerBytes();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(storeBytes(), store);
  EXPECT_EQ(markerBytes(), markers);
}

TEST_F(NodeScan, AStopInTheMiddleOfALogKeepsNothingOfThatNode) {
  writeStore({{"A.ZIP", 5, 1}});
  writeMarkers({{3, stamp(10)}});
  writeLog(1, {download(1, "A.ZIP"), download(2, "Z.ZIP", 9)});
  EXPECT_EQ(run(), 0);
  const std::string store = storeBytes();
  const std::string markers = markerBytes();

  // Four buffers and more of node 3's log, the marker near its start.
  std::vector<std::string> lines;
  std::map<std::string, int> expected = {{"A.ZIP", 6}, {"Z.ZIP", 1}};
  const char* names[] = {"", "A.ZIP", "B.ZIP"};
  for (int i = 1; i <= 1500; ++i) {
    if (i % 3 == 0) {
      lines.push_back(logon(i));
      continue;
    }
    lines.push_back(download(i, names[i % 3], 3));
    if (i > 10) ++expected[names[i % 3]];
  }
  writeLog(3, lines);
  const std::size_t logSize = board.file(board.logName(3)).size();
  const int fills = static_cast<int>(logSize / kReadBufferSize) + 2;
  ASSERT_GE(fills, 5);
  ASSERT_NE(logSize % kReadBufferSize, 0u);

  struct Case {
    const char* what;
    int failingRead;  // 0: a break instead
    int exitCode;
  };
  const Case cases[] = {{"first read", 1, 162},
                        {"second read", 2, 162},
                        {"last read", fills, 162},
                        {"break", 0, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failingRead > 0) {
      host.failOn(Op::Read, c.failingRead, dos::kGeneralFailure, "udlog3");
    } else {
      host.breakAfterReads(9);  // a few marker and store reads, then well inside the log
    }
    EXPECT_EQ(run(), c.exitCode);
    EXPECT_EQ(storeBytes(), store);
    EXPECT_EQ(markerBytes(), markers);
    if (c.failingRead > 0) {
      EXPECT_NE(host.out.find("Runtime error 162 at 0051:0001."), std::string::npos);
      EXPECT_NE(host.err.find("udlog3.txt"), std::string::npos);
    }
  }

  EXPECT_EQ(run(), 0);
  Recs counted = records();
  ASSERT_EQ(counted.size(), 3u);
  for (const StoreRecord& rec : counted) EXPECT_EQ(rec.downloads, expected[rec.name]) << rec.name;
  EXPECT_EQ(marker(3), stamp(1499));
}

// The counts and the marker that says they are counted go together: a
// break that arrives at the end of a log is taken once the node's commit
// is on the disk, however much of the commit looks for one on its way.
TEST_F(NodeScan, ABreakAtTheEndOfALogWaitsForTheNodesCommit) {
  writeStore({{"A.ZIP", 5, 1}});
  writeMarkers({});
  writeLog(3, {download(1, "A.ZIP")});
  std::unique_ptr<StartedRun> scan = startRun();
  // Reads: the marker record, the log's one buffer, the store, the log's end.
  host.breakAfterReads(4);
  // From the journal's create on, before every step of the commit, a look
  // for the break, as a screen write or a line read there would make.
  bool committing = false;
  host.beforeOperation = [&](const Operation& op) {
    committing = committing || (op.op == Op::Create && op.name == kJournalFileName);
    if (committing) checkBreak(scan->context.console);
  };
  try {
    scanNode(*scan, 3);
    ADD_FAILURE() << "the break was not taken";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.code, 255);
  }
  EXPECT_EQ(records(), (Recs{{"A.ZIP", 6, 1}}));
  EXPECT_EQ(marker(3), stamp(1));
}

// A stop anywhere in a node's commit, after its journal is whole, is
// completed by the next run, exactly once; a stop before that leaves a
// journal that is dropped, and the node is counted by the next scan.
TEST_F(NodeScan, ACommitStoppedAtAnyStepIsCompletedExactlyOnce) {
  struct Case {
    const char* what;
    Op op;
    const char* name;
    const char* says;  // what the next run tells on stderr
  };
  const Case cases[] = {
      {"journal write", Op::Write, "DW-FILE.JNL", "dropped a commit"},
      // written whole, only not known to be on the disk: whole is whole
      {"journal flush", Op::Sync, "DW-FILE.JNL", "completed the commit of node 3's counts"},
      {"store write", Op::Write, "DW-FILE.DAT", "completed the commit of node 3's counts"},
      {"store flush", Op::Sync, "DW-FILE.DAT", "completed the commit of node 3's counts"},
      {"marker write", Op::Write, "DW-LAST.DAT", "completed the commit of node 3's counts"},
      {"marker flush", Op::Sync, "DW-LAST.DAT", "completed the commit of node 3's counts"},
      {"journal erase", Op::Erase, "DW-FILE.JNL", "completed the commit of node 3's counts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeStore({{"FILE.ZIP", 6, 7}});
    writeMarkers({{5, stamp(99)}});
    writeLog(3, {download(1, "FILE.ZIP", 7), download(2, "NEW.ZIP", 2)});
    const std::string store = storeBytes();

    host.failOn(c.op, 1, dos::kDiskWriteError, c.name);
    EXPECT_EQ(run(), dos::kDiskWriteError);
    ASSERT_TRUE(board.exists(kJournalFileName));
    if (std::string_view(c.name) == "DW-FILE.JNL" && c.op != Op::Erase) {
      EXPECT_EQ(storeBytes(), store);  // nothing applied before the journal is whole
    }

    EXPECT_EQ(run(), 0);
    EXPECT_NE(host.err.find(c.says), std::string::npos) << host.err;
    EXPECT_FALSE(board.exists(kJournalFileName));
    EXPECT_EQ(records(), (Recs{{"FILE.ZIP", 7, 7}, {"NEW.ZIP", 1, 2}}));
    EXPECT_EQ(marker(3), stamp(2));
    EXPECT_EQ(marker(5), stamp(99));
    const std::string done = storeBytes() + markerBytes();

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(host.err.find(kJournalFileName), std::string::npos) << host.err;
    EXPECT_EQ(storeBytes() + markerBytes(), done);
  }
}

// A first run's commit journals thousands of records, written in several
// pieces: the pieces make one whole journal (a stop after it applies every
// record), and a stop between two pieces leaves one the next run drops.
TEST_F(NodeScan, AJournalOfThousandsOfRecordsIsWholeOnlyWithItsLastPiece) {
  constexpr int kNames = 4000;  // 80 KB of journal
  std::vector<std::string> lines;
  for (int i = 0; i < kNames; ++i) lines.push_back(download(1, "F" + std::to_string(i) + ".ZIP"));
  struct Case {
    const char* what;
    const char* name;
    const char* says;
  };
  const Case cases[] = {
      {"store write, after the journal", "DW-FILE.DAT", "completed the commit of node 3's counts"},
      {"the journal's second piece", "DW-FILE.JNL", "dropped a commit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* file : {"DW-FILE.DAT", kMarkerFileName}) {
      if (board.exists(file)) host.remove(file);
    }
    writeLog(3, lines);
    host.failOn(Op::Write, std::string_view(c.name) == "DW-FILE.JNL" ? 2 : 1, dos::kDiskWriteError,
                c.name);
    EXPECT_EQ(run(), dos::kDiskWriteError);
    const std::string left = board.file(kJournalFileName);
    std::optional<CommitJournal> journal =
        decodeJournal(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), left.size()));
    if (std::string_view(c.name) == "DW-FILE.DAT") {
      ASSERT_TRUE(journal);
      ASSERT_EQ(journal->records.size(), std::size_t{kNames});
      EXPECT_EQ(journal->node, 3);
      for (std::uint32_t i = 0; i < kNames; ++i) {
        ASSERT_EQ(journal->records[i].number, i);
        ASSERT_EQ(recordName(journal->records[i].image), "F" + std::to_string(i) + ".ZIP");
      }
    } else {
      EXPECT_FALSE(journal);
      EXPECT_TRUE(records().empty());
    }

    EXPECT_EQ(run(), 0);
    EXPECT_NE(host.err.find(c.says), std::string::npos) << host.err;
    Recs counted = records();
    ASSERT_EQ(counted.size(), std::size_t{kNames});
    EXPECT_EQ(counted.back(), (Recs{{"F3999.ZIP", 1, 1}}).front());
    EXPECT_EQ(marker(3), stamp(1));
  }
}

// DW-LAST.DAT made anew, by a node's scan when it is missing, or by a
// journal's recovery when it was removed since the journal was written: a
// stop on the way leaves none rather than an empty one that every later
// scan or recovery would stop at.
TEST_F(NodeScan, AMarkerFileIsMadeWholeOrNotAtAll) {
  CommitJournal journal;
  journal.node = 3;
  journal.marker = makeMarkerRecord(stamp(1));
  journal.records = {{0, makeDownloadRecord("FILE.ZIP", 7, 7)}};
  struct Case {
    const char* what;
    bool journalled;
    Recs counted;
    int node;  // the node whose marker moves
  };
  const Case cases[] = {
      {"by a node's scan", false, {{"FILE.ZIP", 2, 7}}, 3},
      // the journal's line, then line 2
      {"by a journal's recovery", true, {{"FILE.ZIP", 8, 7}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.remove(kMarkerFileName);
    host.remove("DW-FILE.DAT");
    writeLog(3, {download(1, "FILE.ZIP", 7), download(2, "FILE.ZIP", 7)});
    if (c.journalled) {
      writeStore({{"FILE.ZIP", 7, 7}});
      writeJournal(journal);
    }
    for (Op op : {Op::Write, Op::Sync, Op::Replace}) {
      SCOPED_TRACE(static_cast<int>(op));
      host.failOn(op, 1, dos::kDiskWriteError, "DW-LAST");
      EXPECT_EQ(run(), dos::kDiskWriteError);
      EXPECT_FALSE(board.exists(kMarkerFileName));
      EXPECT_EQ(board.exists(kJournalFileName), c.journalled);
    }
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(records(), c.counted);
    if (c.journalled) {  // a recovery leaves the screen as it is
      EXPECT_EQ(host.out.find("Creating Timefile."), std::string::npos);
    }
    EXPECT_EQ(markerBytes().size(), kNodeCount * kMarkerRecordSize);
    EXPECT_EQ(marker(c.node), stamp(2));
    EXPECT_FALSE(board.exists(kJournalFileName));
  }
}

TEST_F(NodeScan, AMarkerFileWithoutTheNodesRecordIsDamaged) {
  for (std::size_t extra : {std::size_t{0}, std::size_t{100}}) {
    SCOPED_TRACE(extra);
    host.remove("DW-FILE.DAT");
    std::string short3(3 * kMarkerRecordSize + extra, '\0');
    board.writeFile(kMarkerFileName, short3);
    writeLog(0, {download(1, "A.ZIP")});
    writeLog(3, {download(2, "B.ZIP")});

    EXPECT_EQ(run(), 100);
    EXPECT_NE(host.out.find("Runtime error 100 at 0023:0007.\r\n"), std::string::npos);
    EXPECT_NE(host.err.find("cannot read DW-LAST.DAT"), std::string::npos) << host.err;
    EXPECT_NE(host.err.find(": record 3 lies beyond the end of the file; the file is damaged\n"),
              std::string::npos)
        << host.err;
    EXPECT_EQ(records(), (Recs{{"A.ZIP", 1, 1}}));  // node 0 done, nothing of node 3
    EXPECT_EQ(markerBytes().size(), short3.size());
    EXPECT_EQ(marker(0), stamp(1));
  }
}

TEST_F(NodeScan, AMarkerFileThatCannotBeOpenedIsNeverMadeAnew) {
  writeLog(0, {download(1, "A.ZIP")});
  writeMarkers({{0, stamp(1)}, {6, stamp(50)}});
  const std::string markers = markerBytes();
  struct Case {
    const char* what;
    int code;
  };
  for (const Case& c : {Case{"access denied", dos::kAccessDenied},
                        Case{"sharing violation", dos::kSharingViolation},
                        Case{"general failure", dos::kGeneralFailure}}) {
    SCOPED_TRACE(c.what);
    host.failOn(Op::Open, 1, c.code, "DW-LAST");
    EXPECT_EQ(run(), c.code);
    const std::vector<std::string> ops = host.opTexts();
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                            [](const std::string& op) { return op.starts_with("create DW-LAST"); }),
              0);
    EXPECT_EQ(markerBytes(), markers);
    EXPECT_FALSE(storeExists());
  }

  host.remove(kMarkerFileName);
  host.makeDirectory(kMarkerFileName);
  EXPECT_EQ(run(), dos::kAccessDenied);
  EXPECT_TRUE(host.isDirectory(kMarkerFileName));
  EXPECT_NE(host.err.find("cannot open DW-LAST.DAT"), std::string::npos);
}

}  // namespace
}  // namespace dtw
