#include "counting/commit_journal.h"

#include <gtest/gtest.h>

#include "counting/crc32.h"
#include "tests/support/board_files.h"
#include "tests/support/fake_platform.h"

namespace dtw {
namespace {

CommitJournal sample() {
  CommitJournal journal;
  journal.node = 7;
  journal.marker = makeMarkerRecord("2024-03-01 10:00:00");
  journal.records = {{0, makeDownloadRecord("A.ZIP", 3, 1)},
                     {5, makeDownloadRecord("B.ZIP", 32767, 2)},
                     {6, makeDownloadRecord("NEW.ZIP", 1, 9)}};
  return journal;
}

TEST(Crc32, KnownValues) {
  const std::string text = "123456789";
  EXPECT_EQ(crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(CommitJournal, DecodesWhatWasWritten) {
  const CommitJournal journal = sample();
  const std::vector<std::uint8_t> bytes = encodeJournal(journal);
  ASSERT_EQ(bytes.size(), 1 + 256 + 3 * 20 + 8u);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[257 + 20], 5);  // the second record's number, little-endian
  std::optional<CommitJournal> decoded = decodeJournal(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->node, journal.node);
  EXPECT_EQ(decoded->marker, journal.marker);
  EXPECT_EQ(decoded->records, journal.records);

  CommitJournal empty;  // a marker alone: a node whose counts all saturated
  ASSERT_TRUE(decodeJournal(encodeJournal(empty)));
  EXPECT_TRUE(decodeJournal(encodeJournal(empty))->records.empty());
}

TEST(CommitJournal, AnythingButAWholeJournalIsNone) {
  const std::vector<std::uint8_t> bytes = encodeJournal(sample());
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decodeJournal(std::span(bytes).first(length))) << "cut to " << length;
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(decodeJournal(longer));
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::vector<std::uint8_t> damaged = bytes;
    damaged[at] ^= 0x10;
    EXPECT_FALSE(decodeJournal(damaged)) << "byte " << at;
  }
  // Checksummed but not of this program's making: a node beyond 9, records
  // out of order.
  CommitJournal node10 = sample();
  node10.node = 10;
  EXPECT_FALSE(decodeJournal(encodeJournal(node10)));
  CommitJournal unordered = sample();
  std::swap(unordered.records[0], unordered.records[1]);
  EXPECT_FALSE(decodeJournal(encodeJournal(unordered)));
}

// Puts the journal in dir and runs the recovery on it; the exit code it
// stopped with, or -1.
int recoverFrom(dtw::testing::FakePlatform& host, const std::filesystem::path& dir,
                const CommitJournal& journal) {
  const std::vector<std::uint8_t> bytes = encodeJournal(journal);
  dtw::testing::writeFileBytes(dir / kJournalFileName, std::string(bytes.begin(), bytes.end()));
  Console console;
  openConsole(console, host);
  CountStore counts;
  bindStore(counts, "DW-FILE.DAT");
  return dtw::testing::exitCodeOf([&] { recoverJournal(console, counts); });
}

// A journal appends only right after the store's last record. One whose
// images stand beyond a gap belongs to a store cut or replaced since it was
// written: the run stops before anything is written, and the journal stays
// for the sysop. (Applied, record 0xFFFFFFFF would make a store of 64 GB.)
TEST(CommitJournal, ImagesBeyondTheStoresEndStopTheRecoveryUntouched) {
  using namespace dtw::testing;
  for (std::uint32_t number : {3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(number);
    ScratchDir dir;
    FakePlatform host(dir.path);
    const std::string store = storeFile({{"A.ZIP", 1}, {"B.ZIP", 2}});  // records 0 and 1
    const std::string markers(kMarkerRecordSize * kNodeCount, '\0');
    CommitJournal journal = sample();
    journal.records = {{1, makeDownloadRecord("B.ZIP", 3, 1)},
                       {2, makeDownloadRecord("C.ZIP", 1, 1)},
                       {number, makeDownloadRecord("D.ZIP", 1, 1)}};
    writeFileBytes(dir.path / "DW-FILE.DAT", store);
    writeFileBytes(dir.path / kMarkerFileName, markers);

    int code = recoverFrom(host, dir.path, journal);
    if (number == 3) {  // right after C.ZIP, which comes right after the end
      EXPECT_EQ(code, -1);
      EXPECT_EQ(readFileBytes(dir.path / "DW-FILE.DAT").size(), 4 * kDownloadRecordSize);
      continue;
    }
    EXPECT_EQ(code, dos::kReadPastEnd);
    EXPECT_NE(host.out.find("Runtime error 100 at 0024:001C.\r\n"), std::string::npos) << host.out;
    EXPECT_EQ(readFileBytes(dir.path / "DW-FILE.DAT"), store);
    EXPECT_EQ(readFileBytes(dir.path / kMarkerFileName), markers);
    EXPECT_TRUE(std::filesystem::exists(dir.path / kJournalFileName));
  }

  // A store removed since: made anew only for a journal that starts at its
  // first record.
  for (std::uint32_t first : {0u, 1u}) {
    SCOPED_TRACE(first);
    ScratchDir dir;
    FakePlatform host(dir.path);
    CommitJournal journal = sample();
    journal.records = {{first, makeDownloadRecord("A.ZIP", 1, 1)}};

    int code = recoverFrom(host, dir.path, journal);
    EXPECT_EQ(code, first == 0 ? -1 : dos::kReadPastEnd);
    EXPECT_EQ(std::filesystem::exists(dir.path / "DW-FILE.DAT"), first == 0);
  }
}

}  // namespace
}  // namespace dtw
