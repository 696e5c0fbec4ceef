#include "formats/journal_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dtw {
namespace {

CommitJournal sample() {
  CommitJournal journal;
  journal.node = 7;
  journal.marker = makeMarkerRecord("2024-03-01 10:00:00");
  // Numbers must ascend to decode; the gap from 0 to 5 shows they need not be consecutive.
  journal.records = {{0, makeDownloadRecord("A.ZIP", 3, 1)},
                     {5, makeDownloadRecord("B.ZIP", 32767, 2)},
                     {6, makeDownloadRecord("NEW.ZIP", 1, 9)}};
  return journal;
}

TEST(JournalFile, DecodesWhatWasWritten) {
  const CommitJournal journal = sample();
  const std::vector<std::uint8_t> bytes = encodeJournal(journal);
  // Node byte, marker record, three entries of 4 + 16 bytes, and the 8-byte trailer: 325.
  ASSERT_EQ(bytes.size(), 1 + 256 + 3 * 20 + 8u);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[257 + 20], 5);  // the second record's number, little-endian
  std::optional<CommitJournal> decoded = decodeJournal(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->node, journal.node);
  EXPECT_EQ(decoded->marker, journal.marker);
  EXPECT_EQ(decoded->records, journal.records);

  // Encoded straight from a store's records, the same bytes.
  std::vector<DownloadRecord> store(7, makeDownloadRecord("OTHER.ZIP", 4, 4));
  std::vector<std::uint32_t> numbers;
  for (const JournalRecord& record : journal.records) {
    // Number 6 is the last index of the seven; records 1 to 4 stay unlisted and must not appear in
    // the bytes.
    store[record.number] = record.image;
    numbers.push_back(record.number);
  }
  EXPECT_EQ(encodeJournal(journal.node, journal.marker, numbers, store), bytes);

  CommitJournal empty;  // a marker alone: a node whose counts all saturated
  ASSERT_TRUE(decodeJournal(encodeJournal(empty)));
  EXPECT_TRUE(decodeJournal(encodeJournal(empty))->records.empty());
}

TEST(JournalFile, PiecesMakeTheWholeJournalInAnyBuffer) {
  const CommitJournal journal = sample();
  std::vector<DownloadRecord> store(7, makeDownloadRecord("OTHER.ZIP", 4, 4));
  std::vector<std::uint32_t> numbers;
  for (const JournalRecord& record : journal.records) {
    store[record.number] = record.image;
    numbers.push_back(record.number);
  }
  const std::vector<std::uint8_t> whole = encodeJournal(journal);
  // The smallest buffer, one that ends inside an entry, one that leaves the
  // trailer to a piece of its own, and one that takes it all.
  const std::size_t min = JournalPieces::kMinimumBuffer;
  for (std::size_t size : {min, min + 1, kJournalRecords + 3 * kJournalEntrySize, whole.size()}) {
    JournalPieces pieces(journal.node, journal.marker, numbers, store);
    EXPECT_EQ(pieces.size(), whole.size());
    std::vector<std::uint8_t> buffer(size);
    std::vector<std::uint8_t> joined;
    for (std::size_t n; (n = pieces.next(buffer)) > 0;) {
      joined.insert(joined.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(joined, whole) << "buffer of " << size;
  }
}

TEST(JournalFile, AnythingButAWholeJournalIsNone) {
  const std::vector<std::uint8_t> bytes = encodeJournal(sample());
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decodeJournal(std::span(bytes).first(length))) << "cut to " << length;
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(decodeJournal(longer));
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::vector<std::uint8_t> damaged = bytes;
    // A single flipped bit always changes a CRC-32, so no position can go unnoticed.
    damaged[at] ^= 0x10;
    EXPECT_FALSE(decodeJournal(damaged)) << "byte " << at;
  }
  // Checksummed but not of this program's making: a node beyond 9, records
  // out of order.
  CommitJournal node10 = sample();
  node10.node = 10;
  EXPECT_FALSE(decodeJournal(encodeJournal(node10)));
  CommitJournal unordered = sample();
  // The numbers now run 5, 0, 6.
  std::swap(unordered.records[0], unordered.records[1]);
  EXPECT_FALSE(decodeJournal(encodeJournal(unordered)));
}

}  // namespace
}  // namespace dtw
