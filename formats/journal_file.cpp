#include "formats/journal_file.h"

#include <array>

#include "formats/byte_cursor.h"

namespace dtw {
namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
  std::uint32_t c = previous ^ 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) c = kCrcTable[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> encodeJournal(const CommitJournal& journal) {
  const std::size_t length = kJournalRecords + journal.records.size() * kJournalEntrySize;
  std::vector<std::uint8_t> bytes(length + kJournalTrailerSize);
  ByteWriter writer{bytes};
  writeU8(writer, static_cast<std::uint8_t>(journal.node));
  writeBytes(writer, journal.marker);
  for (const JournalRecord& record : journal.records) {
    writeU32(writer, record.number);
    writeBytes(writer, record.image);
  }
  writeU32(writer, static_cast<std::uint32_t>(length));
  writeU32(writer, crc32(std::span(bytes).first(length)));
  return bytes;
}

std::optional<CommitJournal> decodeJournal(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kJournalRecords + kJournalTrailerSize) return std::nullopt;
  const std::size_t length = bytes.size() - kJournalTrailerSize;
  ByteReader trailer{bytes, length};
  const std::uint32_t storedLength = readU32(trailer);
  const std::uint32_t storedCrc = readU32(trailer);
  if (storedLength != length || (length - kJournalRecords) % kJournalEntrySize != 0) {
    return std::nullopt;
  }
  std::span<const std::uint8_t> body = bytes.first(length);
  if (storedCrc != crc32(body) || body[kJournalNode] >= kNodeCount) return std::nullopt;
  ByteReader reader{body};
  CommitJournal journal;
  journal.node = readU8(reader);
  std::span<const std::uint8_t> marker = readBytes(reader, kMarkerRecordSize);
  std::copy(marker.begin(), marker.end(), journal.marker.begin());
  while (remaining(reader) > 0) {
    JournalRecord record;
    record.number = readU32(reader);
    if (!journal.records.empty() && record.number <= journal.records.back().number) {
      return std::nullopt;
    }
    std::span<const std::uint8_t> image = readBytes(reader, kDownloadRecordSize);
    std::copy(image.begin(), image.end(), record.image.begin());
    journal.records.push_back(record);
  }
  return journal;
}

}  // namespace dtw
