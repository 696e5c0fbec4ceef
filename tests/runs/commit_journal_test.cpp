#include "counting/commit_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/support/board.h"

namespace dtw {
namespace {

// A journal of node 7 with these records.
CommitJournal journalWith(std::vector<JournalRecord> records) {
  return {7, makeMarkerRecord("2024-03-01 10:00:00"), std::move(records)};
}

// The recovery at a run's start, on a board in memory.
struct JournalRecovery : ::testing::Test {
  dtw::testing::Board board;

  void writeJournal(const CommitJournal& journal, std::size_t length = SIZE_MAX) {
    std::vector<std::uint8_t> bytes = encodeJournal(journal);
    bytes.resize(std::min(length, bytes.size()));
    board.host.put(kJournalFileName, bytes);
  }
  // The recovery alone, on the journal; the exit code it stopped with, or -1.
  int recover(const CommitJournal& journal) {
    writeJournal(journal);
    auto context = std::make_unique<StageContext>(board.host);
    CountStore counts;
    counts.bind(*context, "DW-FILE.DAT");
    return dtw::testing::exitCodeOf([&] { recoverJournal(*context, counts); });
  }
};

// The journal's images go into the store and the marker together: a break
// that arrives as the first is written is taken after the journal is
// erased, however much of the recovery looks for one on its way.
TEST_F(JournalRecovery, ABreakWaitsUntilTheRecoveryIsDone) {
  board.writeStore({{"A.ZIP", 1, 1}});
  const std::string markers(kMarkerRecordSize * kNodeCount, '\0');
  board.writeFile(kMarkerFileName, markers);
  writeJournal(journalWith({{0, makeDownloadRecord("A.ZIP", 2, 1)}}));
  auto context = std::make_unique<StageContext>(board.host);
  CountStore counts;
  counts.bind(*context, "DW-FILE.DAT");
  bool arrived = false;
  board.host.beforeOperation = [&](const dtw::testing::Operation& op) {
    if (op.op == dtw::testing::Op::Write && !arrived) {
      arrived = true;
      board.host.breakAfterReads(0);
    }
    // before every step from then on, a look for the break
    if (arrived) checkBreak(context->console);
  };

  EXPECT_EQ(dtw::testing::exitCodeOf([&] { recoverJournal(*context, counts); }), -1);
  board.host.beforeOperation = nullptr;
  EXPECT_TRUE(arrived);
  EXPECT_EQ(board.records(), (dtw::testing::Records{{"A.ZIP", 2, 1}}));
  EXPECT_NE(board.file(kMarkerFileName), markers);
  EXPECT_FALSE(board.exists(kJournalFileName));
  // and the break is still there for the run to take
  EXPECT_EQ(dtw::testing::exitCodeOf([&] { checkBreak(context->console); }), 255);
}

// A power cut while the journal was written leaves any prefix of it.
TEST_F(JournalRecovery, AJournalCutShortIsDroppedWithNothingApplied) {
  using dtw::testing::downloadLine;
  using dtw::testing::stamp;
  CommitJournal journal;
  journal.node = 3;
  journal.marker = makeMarkerRecord(stamp(40));
  journal.records = {{0, makeDownloadRecord("FILE.ZIP", 99, 7)}};
  const std::size_t whole = encodeJournal(journal).size();
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{200}, whole - 1}) {
    SCOPED_TRACE(length);
    board.writeStore({{"FILE.ZIP", 6, 7}});
    board.writeMarkers({{3, stamp(1)}});
    board.writeLog(3,
                   {downloadLine(stamp(1), "FILE.ZIP", 7), downloadLine(stamp(2), "FILE.ZIP", 7)});
    writeJournal(journal, length);

    EXPECT_EQ(board.runOnce(), 0);
    EXPECT_NE(board.host.err.find("DW-FILE.JNL: dropped a commit that a stop had cut short"),
              std::string::npos)
        << board.host.err;
    EXPECT_FALSE(board.exists(kJournalFileName));
    // only the scan's own count
    EXPECT_EQ(board.records(), (dtw::testing::Records{{"FILE.ZIP", 7, 7}}));
    EXPECT_EQ(board.marker(3), stamp(2));
  }
}

// A dry run recovers the journal in memory and leaves it on the disk: it
// says what the real run will do with it, not that it was done.
TEST_F(JournalRecovery, ADryRunSaysWhatItWouldDoWithTheJournal) {
  CommitJournal whole;
  whole.node = 3;
  whole.marker = makeMarkerRecord(dtw::testing::stamp(40));
  whole.records = {{0, makeDownloadRecord("FILE.ZIP", 99, 7)}};
  struct JournalCase {
    std::size_t length;
    const char* said;
  };
  const JournalCase cases[] = {
      {SIZE_MAX, "DW-FILE.JNL: would complete the commit of node 3's counts"},
      {10, "DW-FILE.JNL: would drop a commit that a stop had cut short"},
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.said);
    board.writeStore({{"FILE.ZIP", 6, 7}});
    board.writeMarkers({{3, dtw::testing::stamp(1)}});
    writeJournal(whole, c.length);
    const std::string journal = board.file(kJournalFileName);

    EXPECT_EQ(board.runOnce({"--dry-run"}), 0) << board.host.err;
    EXPECT_NE(board.host.err.find(c.said), std::string::npos) << board.host.err;
    EXPECT_EQ(board.host.err.find("completed"), std::string::npos) << board.host.err;
    EXPECT_EQ(board.host.err.find("dropped"), std::string::npos) << board.host.err;
    EXPECT_EQ(board.file(kJournalFileName), journal);
  }
}

TEST_F(JournalRecovery, AJournalThatCannotBeReadStopsTheRunBeforeAnyNode) {
  board.writeStore({{"FILE.ZIP", 6, 7}});
  board.writeMarkers({});
  board.writeLog(0, {dtw::testing::downloadLine(dtw::testing::stamp(1), "FILE.ZIP", 7)});
  board.host.makeDirectory(kJournalFileName);
  const std::string store = board.file("DW-FILE.DAT");

  EXPECT_EQ(board.runOnce(), dos::kAccessDenied);
  EXPECT_NE(board.host.out.find("Runtime error 005 at 0024:0008.\r\n"), std::string::npos)
      << board.host.out;
  EXPECT_EQ(board.file("DW-FILE.DAT"), store);
  EXPECT_EQ(board.marker(0), "");
}

// A journal appends only right after the store's last record. One whose
// images stand beyond a gap belongs to a store cut or replaced since it was
// written: the run stops before anything is written, and the journal stays
// for the sysop. (Applied, record 0xFFFFFFFF would make a store of 64 GB.)
TEST_F(JournalRecovery, ImagesBeyondTheStoresEndStopTheRecoveryUntouched) {
  for (std::uint32_t number : {3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(number);
    board.writeStore({{"A.ZIP", 1}, {"B.ZIP", 2}});  // records 0 and 1
    const std::string store = board.file("DW-FILE.DAT");
    const std::string markers(kMarkerRecordSize * kNodeCount, '\0');
    board.writeFile(kMarkerFileName, markers);
    CommitJournal journal = journalWith({{1, makeDownloadRecord("B.ZIP", 3, 1)},
                                         {2, makeDownloadRecord("C.ZIP", 1, 1)},
                                         {number, makeDownloadRecord("D.ZIP", 1, 1)}});

    int code = recover(journal);
    if (number == 3) {  // right after C.ZIP, which comes right after the end
      EXPECT_EQ(code, -1);
      EXPECT_EQ(board.file("DW-FILE.DAT").size(), 4 * kDownloadRecordSize);
      continue;
    }
    EXPECT_EQ(code, dos::kReadPastEnd);
    EXPECT_NE(board.host.out.find("Runtime error 100 at 0024:001C.\r\n"), std::string::npos)
        << board.host.out;
    EXPECT_EQ(board.file("DW-FILE.DAT"), store);
    EXPECT_EQ(board.file(kMarkerFileName), markers);
    EXPECT_TRUE(board.exists(kJournalFileName));
  }

  // A store removed since: made anew only for a journal that starts at its
  // first record.
  for (std::uint32_t first : {0u, 1u}) {
    SCOPED_TRACE(first);
    board.host.remove("DW-FILE.DAT");
    CommitJournal journal = journalWith({{first, makeDownloadRecord("A.ZIP", 1, 1)}});

    int code = recover(journal);
    EXPECT_EQ(code, first == 0 ? -1 : dos::kReadPastEnd);
    EXPECT_EQ(board.exists("DW-FILE.DAT"), first == 0);
  }
}

}  // namespace
}  // namespace dtw
