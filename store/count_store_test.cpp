/*
 * Checks CountStore against a DOS file kept on a test board, comparing the file's 16-byte records
 * and, in two tests, the operations the host logged. A typical test writes DW-FILE.DAT, lets the
 * store load it on first use, counts some names, commits, and compares the bytes with records
 * built by the fixture. The file has to be in place before that first use, because a store loads
 * once and then works from memory. Counts reach the file through settleCounts followed by
 * writeSettledRecords, so the tests that call these two themselves can look at the changed record
 * numbers in between.
 */
#include "store/count_store.h"

#include <gtest/gtest.h>

#include <memory>

#include "dos/open_mode.h"
#include "sharedtext/shared_text_file.h"
#include "tests/support/board.h"
#include "tests/support/count_store_support.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// The order of the members matters: host refers into board, context is built on host, and store
// keeps a pointer to context, so each is constructed after what it uses and destroyed before it.
struct CountStoreTest : ::testing::Test {
  Board board;
  MemoryPlatform& host = board.host;
  std::unique_ptr<StageContext> context = std::make_unique<StageContext>(host);
  CountStore store;
  // Binding reads nothing, so a test body can still put its own DW-FILE.DAT in place after this.
  void SetUp() override { store.bind(*context, "DW-FILE.DAT"); }
  std::string file() { return board.file("DW-FILE.DAT"); }
  // Records stand back to back with no header, so joining the results with + gives the bytes of a
  // larger store.
  static std::string record(std::string_view name, int downloads, int conference) {
    return storeFile({{std::string(name), downloads, conference}});
  }
  // A fresh view of the file, as the next run would load it.
  CountStore reloaded() {
    // The store returned keeps a pointer to the fixture's context and must not outlive it. It
    // reads the file at its first use, not here.
    CountStore fresh;
    fresh.bind(*context, "DW-FILE.DAT");
    return fresh;
  }
};

TEST_F(CountStoreTest, RecordsAreCreatedCountedAndKeepTheirFirstConference) {
  recordDownload(store, "FILE.ZIP", 3);
  EXPECT_EQ(file(), record("FILE.ZIP", 1, 3));
  // The name already has a record, so conference 9 is dropped: the count goes to 2 and the
  // conference stays 3.
  recordDownload(store, "FILE.ZIP", 9);
  recordDownload(store, "OTHER.ZIP", 4);
  EXPECT_EQ(file(), record("FILE.ZIP", 2, 3) + record("OTHER.ZIP", 1, 4));
  // A second store has only the file to go by, so these lookups cannot be answered from the first
  // one's memory.
  CountStore next = reloaded();
  EXPECT_EQ(lookupDownloads(next, "FILE.ZIP"), 2);
  EXPECT_EQ(lookupDownloads(next, "OTHER.ZIP"), 1);
  EXPECT_EQ(lookupDownloads(next, "NONE.ZIP"), 0);
  EXPECT_EQ(next.countFiles(), 2);
}

TEST_F(CountStoreTest, ADownloadCountsOnTheFirstRecordItsNameEqualsIgnoringCase) {
  std::string leftover = record("A.ZIP", 5, 2);
  leftover[7] = 'q';  // bytes beyond the name are no part of it
  std::string split =
      record("Game.Exe", 3, 1) + record("GAME.EXE", 4, 1) + record("game.exe", 5, 1);
  struct Case {
    std::string before;
    std::vector<std::string> downloads;
    std::string after;
    std::vector<std::uint32_t> changed;
  };
  // Downloads are counted with conference 7, so a 7 in `after` marks an appended record. '[' and
  // '{' differ by 0x20 just as upper and lower case letters do, so folding on that bit alone would
  // merge A[1].ZIP with a{1}.zip. In the last case the new name is counted first and still comes
  // second in `changed`: settleCounts walks the records in file order, not in the order of the
  // downloads.
  const Case cases[] = {
      {record("FILE.ZIP", 2, 1), {"file.zip"}, record("FILE.ZIP", 3, 1), {0}},
      {record("FILE.ZIP", 2, 1), {"FiLe.ZiP", "FILE.ZIP"}, record("FILE.ZIP", 4, 1), {0}},
      // A new name keeps the spelling of its first download, in one commit.
      {"", {"Comm122.lbr", "COMM122.LBR", "comm122.lbr"}, record("Comm122.lbr", 3, 7), {0}},
      // Split by an older program: the first takes every spelling, the
      // others keep their bytes.
      {split,
       {"GAME.EXE", "game.exe", "gAmE.eXe"},
       record("Game.Exe", 6, 1) + record("GAME.EXE", 4, 1) + record("game.exe", 5, 1),
       {0}},
      {leftover, {"a.zip"}, leftover.substr(0, 13) + '\x06' + leftover.substr(14), {0}},
      {record("ABCDEFGH.ZIP", 1, 1), {"abcdefgh.zip"}, record("ABCDEFGH.ZIP", 2, 1), {0}},
      {record("ABCDEFGHIJKL", 1, 1), {"abcdefghijklmn"}, record("ABCDEFGHIJKL", 2, 1), {0}},
      // Names that differ beyond ASCII letters stay apart.
      {record("ABCDEFGH.ZIP", 1, 1),
       {"abcdefgh.zia"},
       record("ABCDEFGH.ZIP", 1, 1) + record("abcdefgh.zia", 1, 7),
       {1}},
      {record("FILE.ZIP", 1, 1),
       {"file.zi"},
       record("FILE.ZIP", 1, 1) + record("file.zi", 1, 7),
       {1}},
      {record("A[1].ZIP", 1, 1),
       {"a{1}.zip"},
       record("A[1].ZIP", 1, 1) + record("a{1}.zip", 1, 7),
       {1}},
      {record("\x84X.ZIP", 1, 1),
       {"\x8Ex.zip", "\x84x.zip"},
       record("\x84X.ZIP", 2, 1) + record("\x8Ex.zip", 1, 7),
       {0, 1}},
  };
  for (const Case& c : cases) {
    board.writeFile("DW-FILE.DAT", c.before);
    // A store that has loaded would go on with the previous case's records and miss the rewritten
    // file, so each case needs its own.
    CountStore fresh = reloaded();
    for (const std::string& name : c.downloads) fresh.countDownloads(name, 7);
    std::vector<std::uint32_t> changed = fresh.settleCounts();
    EXPECT_EQ(changed, c.changed) << c.downloads.front();
    fresh.writeSettledRecords(changed);
    EXPECT_EQ(file(), c.after) << c.downloads.front();
  }
}

TEST_F(CountStoreTest, NewRecordsHoldZerosBeyondTheName) {
  // A record is a length byte, 12 name bytes, the downloads in two bytes with the low one first,
  // and the conference. The literal is split after \x02 because A and B are hex digits and would
  // be read into the escape; the explicit 16 keeps the zeros from ending the string.
  EXPECT_EQ(record("AB", 1, 7), std::string("\x02"
                                            "AB\0\0\0\0\0\0\0\0\0\0\x01\0\x07",
                                            16));
}

TEST_F(CountStoreTest, LongNamesAndTheEmptyName) {
  board.writeFile("DW-FILE.DAT", record("ABCDEFGHIJKL", 4, 1) + record("", 6, 1));
  EXPECT_EQ(lookupDownloads(store, "ABCDEFGHIJKL"), 4);
  // Counting cuts a name to 12 characters, but this lookup does not: the 13-character name is no
  // match for its own first 12.
  EXPECT_EQ(lookupDownloads(store, "ABCDEFGHIJKLM"), 0);
  EXPECT_EQ(lookupDownloads(store, ""), 6);
}

TEST_F(CountStoreTest, ListingEntriesFindTheirNameExactlyElseIgnoringCase) {
  board.writeFile("DW-FILE.DAT", record("FILE.ZIP", 2, 1) + record("", 6, 1) +
                                     record("Game.Exe", 3, 1) + record("GAME.EXE", 4, 1) +
                                     record("game.exe", 5, 1) + record("a[1].zip", 8, 1) +
                                     record("\x84X.ZIP", 9, 1));
  struct Case {
    const char* entry;
    int downloads;
  };
  // With no record spelled gAME.EXE, the fallback takes Game.Exe, the earliest of the three
  // spellings, and shows 3 rather than 4 or 5.
  const Case cases[] = {
      {"FILE.ZIP", 2},  {"file.zip", 2},  {"FiLe.ZiP", 2},  // case-blind
      {"GAME.EXE", 4},  {"game.exe", 5},  {"Game.Exe", 3},  // exact wins
      {"gAME.EXE", 3},  {"GAME.exe", 3},                    // the first in file order
      {"A[1].ZIP", 8},  {"a{1}.zip", 0},                    // only ASCII letters fold
      {"\x84x.zip", 9}, {"\x8EX.ZIP", 0},                   // a code page's other letters stay
      {"", 0},          {"FILE.ZI", 0},   {"FILE.ZIPX", 0}, {"file.zip ", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.lookupEntryDownloads(c.entry), c.downloads) << c.entry;
  }
  // The exact lookup stays exact; the empty name there is a record's name.
  EXPECT_EQ(lookupDownloads(store, "file.zip"), 0);
  EXPECT_EQ(lookupDownloads(store, ""), 6);
}

TEST_F(CountStoreTest, NamesCountedAfterACaseBlindLookupAreFoundToo) {
  board.writeFile("DW-FILE.DAT", record("OLD.ZIP", 2, 1));
  // This miss loads the store while it has one record, so the index has already answered for
  // new0.zip before NEW0 is added to it.
  EXPECT_EQ(store.lookupEntryDownloads("new0.zip"), 0);
  // Enough new names to make the index grow several times over.
  for (int i = 0; i < 5000; ++i) store.countDownloads("NEW" + std::to_string(i), 3);
  store.countDownloads("old.zip", 3);
  commitCounts(store);
  EXPECT_EQ(file().substr(0, 32), record("OLD.ZIP", 3, 1) + record("NEW0", 1, 3));
  // One old record and 5000 new ones; old.zip counted on OLD.ZIP and added none.
  EXPECT_EQ(file().size(), 5001u * 16);
  for (int i = 0; i < 5000; i += 7) {
    ASSERT_EQ(store.lookupEntryDownloads("new" + std::to_string(i)), 1) << i;
  }
  EXPECT_EQ(store.lookupEntryDownloads("Old.Zip"), 3);
}

TEST_F(CountStoreTest, NamesCountedCloseTogetherAreAppendedOnceInTheOrderFirstCounted) {
  // Counted names wait a few counts for their lookup: the same new name
  // twice within them, and every other operation meeting them, still see
  // each count in turn.
  board.writeFile("DW-FILE.DAT", record("OLD.ZIP", 2, 1));
  for (const char* name : {"B.ZIP", "A.ZIP", "B.ZIP", "OLD.ZIP", "C.ZIP", "A.ZIP", "B.ZIP"}) {
    store.countDownloads(name, 4);
  }
  // countFiles looks up the names still queued first, so B, A and C already stand behind OLD.ZIP
  // although their counts are still pending.
  EXPECT_EQ(store.countFiles(), 4);
  EXPECT_EQ(lookupDownloads(store, "C.ZIP"), 0);  // counted, not yet settled
  store.countDownloads("D.ZIP", 5);
  std::vector<std::uint32_t> changed = store.settleCounts();
  EXPECT_EQ(changed, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  store.writeSettledRecords(changed);
  EXPECT_EQ(file(), record("OLD.ZIP", 3, 1) + record("B.ZIP", 3, 4) + record("A.ZIP", 2, 4) +
                        record("C.ZIP", 1, 4) + record("D.ZIP", 1, 5));
  recordDownload(store, "A.ZIP", 6);
  // A.ZIP was the second new name, so it is record 2, at byte 32. It goes from 2 to 3 and keeps
  // conference 4.
  EXPECT_EQ(file().substr(32, 16), record("A.ZIP", 3, 4));
}

TEST_F(CountStoreTest, UpdatedRecordsKeepTheirOtherBytes) {
  std::string old = record("A.ZIP", 5, 2);
  old[10] = 'q';  // leftover bytes beyond the name belong to whoever wrote them
  board.writeFile("DW-FILE.DAT", old);
  recordDownload(store, "A.ZIP", 9);
  std::string expected = old;
  // Byte 13 is the low byte of the downloads, 5 + 1 here. The conference in byte 15 stays 2
  // although the download came with 9.
  expected[13] = 6;
  EXPECT_EQ(file(), expected);
}

TEST_F(CountStoreTest, CountsSaturateAt32767) {
  board.writeFile("DW-FILE.DAT", record("HOT.ZIP", 32766, 1));
  store.countDownloads("HOT.ZIP", 1, 5);
  // 40000 fits the 16-bit pending count, which holds up to 65535, and is cut to 32767 when
  // settled. Cast to a signed 16-bit value without that cut, it would turn negative.
  store.countDownloads("NEW.ZIP", 1, 40000);
  commitCounts(store);
  EXPECT_EQ(file(), record("HOT.ZIP", 32767, 1) + record("NEW.ZIP", 32767, 1));
}

TEST_F(CountStoreTest, ATrailingPartialRecordIsIgnoredAndOverwritten) {
  board.writeFile("DW-FILE.DAT", record("A.ZIP", 1, 1) + record("B.ZIP", 2, 1) + "x");
  EXPECT_EQ(store.countFiles(), 2);
  EXPECT_NE(host.err.find("partial record"), std::string::npos);
  recordDownload(store, "C.ZIP", 1);
  // The stray byte sat at offset 32, just where record 2 begins, so the appended C.ZIP covers it
  // and the file ends at 48 bytes.
  EXPECT_EQ(file(), record("A.ZIP", 1, 1) + record("B.ZIP", 2, 1) + record("C.ZIP", 1, 1));
}

TEST_F(CountStoreTest, AMissingStoreIsEmptyAndNotCreatedByReading) {
  EXPECT_EQ(lookupDownloads(store, "A.ZIP"), 0);
  EXPECT_EQ(store.countFiles(), 0);
  int visited = 0;
  forEachRecord(store, [&](const DownloadRecord&) { ++visited; });
  EXPECT_EQ(visited, 0);
  EXPECT_FALSE(board.exists("DW-FILE.DAT"));
  store.ensureExists();
  EXPECT_EQ(file(), "");
}

TEST_F(CountStoreTest, ASharedOpenBeforeLeavesTheStoreItsOwnMode) {
  // The record files keep their own mode after a shared open, failed or
  // not: the store's next open is the read/write, compatibility open.
  SharedTextFile log("LOG.TXT");
  ASSERT_EQ(log.open(host, kBoardTextShareMode).code, dos::kFileNotFound);
  host.put("DW-FILE.DAT", "");
  store.countFiles();
  const std::vector<std::string> ops = host.opTexts();
  // The load ends with a close, which makes its open the last operation but one.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2], "open DW-FILE.DAT mode 02");
}

TEST_F(CountStoreTest, OtherOpenFailuresStopWithoutTouchingTheStore) {
  std::string kept = record("A.ZIP", 3, 1);
  board.writeFile("DW-FILE.DAT", kept);
  for (int code : {dos::kAccessDenied, dos::kSharingViolation, dos::kGeneralFailure}) {
    host.failOn(Op::Open, 1, code, "DW-FILE.DAT");
    // A fresh store has to open the file again; one already loaded would not run into the failure
    // at this point.
    CountStore fresh = reloaded();
    EXPECT_EQ(exitCodeOf([&] { recordDownload(fresh, "B.ZIP", 1); }), code);
    EXPECT_EQ(file(), kept);
  }
}

TEST_F(CountStoreTest, ThousandsOfNamesAreFoundAndTheFirstOfTwinsWins) {
  // Names that differ in one character, in length or in case, as listings
  // are full of; and a damaged store that holds one name twice.
  auto nameOf = [](int i) {
    // Even numbers get a lower case extension, and multiples of 7 lose their last character, as in
    // F7.ZI. The number keeps the names apart even when case is ignored.
    std::string name = "F" + std::to_string(i) + (i % 2 ? ".ZIP" : ".zip");
    return i % 7 == 0 ? name.substr(0, name.size() - 1) : name;
  };
  std::string bytes = record("TWIN.ZIP", 4, 1) + record("TWIN.ZIP", 9, 2);
  for (int i = 0; i < 3000; ++i) bytes += record(nameOf(i), static_cast<std::int16_t>(i % 500), 1);
  board.writeFile("DW-FILE.DAT", bytes);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(lookupDownloads(store, nameOf(i)), i % 500);
  EXPECT_EQ(lookupDownloads(store, "TWIN.ZIP"), 4);
  EXPECT_EQ(lookupDownloads(store, "F3000.ZIP"), 0);
  // New names, enough to make the index grow several times over, counted
  // among old ones.
  for (int i = 0; i < 20000; ++i) {
    store.countDownloads("N" + std::to_string(i), 3);
    // 20000 rounds over 3000 names are six full passes and 2000 more, so names 0 to 1999 gain 7
    // and the rest 6. Name 2999 thus ends at 499 + 6 = 505.
    store.countDownloads(nameOf(i % 3000), 3);
  }
  store.countDownloads("TWIN.ZIP", 3);
  commitCounts(store);
  CountStore next = reloaded();
  EXPECT_EQ(next.countFiles(), 2 + 3000 + 20000);
  EXPECT_EQ(lookupDownloads(next, "TWIN.ZIP"), 5);
  EXPECT_EQ(lookupDownloads(next, "N19999"), 1);
  EXPECT_EQ(lookupDownloads(next, nameOf(2999)), 2999 % 500 + 6);
  EXPECT_EQ(file().substr(16, 16), record("TWIN.ZIP", 9, 2));
  // The twins and the 3000 listed names take records 0 to 3001, so the first new name is record
  // 3002.
  EXPECT_EQ(file().substr((2 + 3000) * 16, 16), record("N0", 1, 3));
}

TEST_F(CountStoreTest, ACommitIsOneWriteAndIsFlushed) {
  board.writeFile("DW-FILE.DAT", record("A.ZIP", 1, 1) + record("B.ZIP", 1, 1));
  store.countDownloads("B.ZIP", 1, 2);
  store.countDownloads("C.ZIP", 4, 3);
  store.countDownloads("D.ZIP", 2, 1);
  commitCounts(store);
  // The first open and close are the load. B.ZIP is record 1, so the write starts at byte 16 and
  // runs to the end: three records, 48 bytes, with A.ZIP left alone. The sync has to come before
  // the close, while the file is still open.
  std::vector<std::string> expected = {"open DW-FILE.DAT mode 02", "close DW-FILE.DAT",
                                       "open DW-FILE.DAT mode 02", "seek DW-FILE.DAT 16",
                                       "write DW-FILE.DAT 48",     "sync DW-FILE.DAT",
                                       "close DW-FILE.DAT"};
  EXPECT_EQ(host.opTexts(), expected);
  EXPECT_EQ(file(), record("A.ZIP", 1, 1) + record("B.ZIP", 3, 1) + record("C.ZIP", 3, 4) +
                        record("D.ZIP", 1, 2));
}

}  // namespace
}  // namespace dtw
