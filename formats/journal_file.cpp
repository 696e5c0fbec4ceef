/*
 * Turns a commit journal into bytes and back. The CommitJournal overload of encodeJournal writes
 * head, entries and trailer in one pass; JournalPieces uses the same head and entry writers but
 * remembers its position and a running CRC between calls of next, so a small buffer can be filled
 * again and again. The span overload is a JournalPieces given a buffer of the full size, which one
 * call completes. decodeJournal checks length and CRC first and only then rebuilds the records.
 */
#include "formats/journal_file.h"

#include <algorithm>
#include <cassert>

#include "formats/byte_cursor.h"
#include "formats/crc32.h"

namespace dtw {
namespace {

// The head of every journal: the node, then its marker record.
void writeJournalHead(ByteWriter& writer, int node, const MarkerRecord& marker) {
  writeU8(writer, static_cast<std::uint8_t>(node));
  writeBytes(writer, marker);
}

void writeJournalEntry(ByteWriter& writer, std::uint32_t number, const DownloadRecord& image) {
  writeU32(writer, number);
  writeBytes(writer, image);
}

// The trailer over everything written before it.
void writeJournalTrailer(ByteWriter& writer) {
  // Taken before the length field goes out: writing moves writer.at, and neither trailer field
  // counts itself.
  const std::size_t length = writer.at;
  writeU32(writer, static_cast<std::uint32_t>(length));
  writeU32(writer, crc32(writer.bytes.first(length)));
}

}  // namespace

// Records are written in the order given, without sorting; decodeJournal refuses the result if
// their numbers don't ascend.
std::vector<std::uint8_t> encodeJournal(const CommitJournal& journal) {
  std::vector<std::uint8_t> bytes(kJournalRecords + journal.records.size() * kJournalEntrySize +
                                  kJournalTrailerSize);
  ByteWriter writer{bytes};
  writeJournalHead(writer, journal.node, journal.marker);
  for (const JournalRecord& record : journal.records) {
    writeJournalEntry(writer, record.number, record.image);
  }
  writeJournalTrailer(writer);
  return bytes;
}

std::vector<std::uint8_t> encodeJournal(int node, const MarkerRecord& marker,
                                        std::span<const std::uint32_t> numbers,
                                        std::span<const DownloadRecord> records) {
  JournalPieces pieces(node, marker, numbers, records);
  std::vector<std::uint8_t> bytes(pieces.size());
  pieces.next(bytes);
  return bytes;
}

JournalPieces::JournalPieces(int node, const MarkerRecord& marker,
                             std::span<const std::uint32_t> numbers,
                             std::span<const DownloadRecord> records)
    : node_(node), marker_(marker), numbers_(numbers), records_(records) {}

std::size_t JournalPieces::size() const {
  return kJournalRecords + numbers_.size() * kJournalEntrySize + kJournalTrailerSize;
}

std::size_t JournalPieces::next(std::span<std::uint8_t> buffer) {
  assert(buffer.size() >= kMinimumBuffer);
  ByteWriter writer{buffer};
  if (!headDone_) {
    writeJournalHead(writer, node_, marker_);
    headDone_ = true;
  }
  // Only whole entries go out. With a 265-byte buffer the head leaves 8 bytes, so the first call
  // returns 257; the second has room for 13 entries.
  std::size_t room = (buffer.size() - writer.at) / kJournalEntrySize;
  std::size_t last = entries_ + std::min(room, numbers_.size() - entries_);
  for (; entries_ < last; ++entries_) {
    std::uint32_t number = numbers_[entries_];
    // A number indexes the store itself, not the list of numbers, so each must be below
    // records_.size().
    writeJournalEntry(writer, number, records_[number]);
  }
  // Folded in before the trailer is written, which keeps the trailer out of its own CRC.
  crc_ = crc32(writer.bytes.first(writer.at), crc_);
  // If the last entries leave under 8 bytes, the trailer waits for the next call, whose buffer
  // surely holds it; 0 is therefore returned only after the trailer.
  if (entries_ == numbers_.size() && !trailerDone_ && remaining(writer) >= kJournalTrailerSize) {
    // The length and the CRC of everything before the trailer.
    std::size_t length = size() - kJournalTrailerSize;
    writeU32(writer, static_cast<std::uint32_t>(length));
    writeU32(writer, crc_);
    trailerDone_ = true;
  }
  return writer.at;
}

std::optional<CommitJournal> decodeJournal(std::span<const std::uint8_t> bytes) {
  // Must come first: on a shorter input the subtraction below would wrap.
  if (bytes.size() < kJournalRecords + kJournalTrailerSize) return std::nullopt;
  const std::size_t length = bytes.size() - kJournalTrailerSize;
  ByteReader trailer{bytes, length};
  const std::uint32_t storedLength = readU32(trailer);
  const std::uint32_t storedCrc = readU32(trailer);
  // For three records, 325 bytes give length 317, and 317 - 257 = 60 is three entries of 20. Whole
  // entries let the loop below end exactly at the body's end.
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
    // Equal numbers are refused too, so no store record appears twice.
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
