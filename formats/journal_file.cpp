#include "formats/journal_file.h"

#include <array>
#include <cstring>

#include "formats/byte_cursor.h"
#include "formats/crc32.h"

namespace dtw {
namespace {

void storeLittle32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

// The head of every journal: the node, then its marker record.
std::uint8_t* putJournalHead(std::uint8_t* out, int node, const MarkerRecord& marker) {
  *out++ = static_cast<std::uint8_t>(node);
  std::memcpy(out, marker.data(), kMarkerRecordSize);
  return out + kMarkerRecordSize;
}

std::uint8_t* putJournalEntry(std::uint8_t* out, std::uint32_t number,
                              const DownloadRecord& image) {
  storeLittle32(out, number);
  std::memcpy(out + 4, image.data(), kDownloadRecordSize);
  return out + kJournalEntrySize;
}

// The trailer over the `length` bytes before it.
void putJournalTrailer(std::vector<std::uint8_t>& bytes, std::size_t length) {
  storeLittle32(bytes.data() + length, static_cast<std::uint32_t>(length));
  storeLittle32(bytes.data() + length + 4, crc32(std::span(bytes).first(length)));
}

}  // namespace

std::vector<std::uint8_t> encodeJournal(const CommitJournal& journal) {
  const std::size_t length = kJournalRecords + journal.records.size() * kJournalEntrySize;
  std::vector<std::uint8_t> bytes(length + kJournalTrailerSize);
  std::uint8_t* out = putJournalHead(bytes.data(), journal.node, journal.marker);
  for (const JournalRecord& record : journal.records) {
    out = putJournalEntry(out, record.number, record.image);
  }
  putJournalTrailer(bytes, length);
  return bytes;
}

std::vector<std::uint8_t> encodeJournal(int node, const MarkerRecord& marker,
                                        std::span<const std::uint32_t> numbers,
                                        std::span<const DownloadRecord> records) {
  const std::size_t length = kJournalRecords + numbers.size() * kJournalEntrySize;
  std::vector<std::uint8_t> bytes(length + kJournalTrailerSize);
  std::uint8_t* out = putJournalHead(bytes.data(), node, marker);
  for (std::uint32_t number : numbers) out = putJournalEntry(out, number, records[number]);
  putJournalTrailer(bytes, length);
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
