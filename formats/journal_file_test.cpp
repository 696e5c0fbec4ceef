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

// The CRC folds eight bytes at a time and the rest one by one: every length
// and start around those steps, and bytes checked in pieces, must give what
// the plain bit-at-a-time definition gives.
TEST(Crc32, MatchesTheBitwiseDefinitionAtEveryLengthAndStart) {
  auto bitwise = [](std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
      c ^= byte;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::vector<std::uint8_t> bytes(80);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : bytes)
    byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
      std::span<const std::uint8_t> piece = std::span(bytes).subspan(start, length);
      ASSERT_EQ(crc32(piece), bitwise(piece)) << start << " " << length;
      std::size_t cut = length / 3;
      ASSERT_EQ(crc32(piece.subspan(cut), crc32(piece.first(cut))), bitwise(piece))
          << start << " " << length;
    }
  }
}

TEST(JournalFile, DecodesWhatWasWritten) {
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

  // Encoded straight from a store's records, the same bytes.
  std::vector<DownloadRecord> store(7, makeDownloadRecord("OTHER.ZIP", 4, 4));
  std::vector<std::uint32_t> numbers;
  for (const JournalRecord& record : journal.records) {
    store[record.number] = record.image;
    numbers.push_back(record.number);
  }
  EXPECT_EQ(encodeJournal(journal.node, journal.marker, numbers, store), bytes);

  CommitJournal empty;  // a marker alone: a node whose counts all saturated
  ASSERT_TRUE(decodeJournal(encodeJournal(empty)));
  EXPECT_TRUE(decodeJournal(encodeJournal(empty))->records.empty());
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

}  // namespace
}  // namespace dtw
