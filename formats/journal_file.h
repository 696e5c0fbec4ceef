// DW-FILE.JNL, the redo journal of one node's commit (counting/
// commit_journal.h says when it is written, applied and removed,
// recordfiles/journal_file_io.h writes, reads and removes it). No header;
// all multi-byte fields are little-endian:
//
//   node          1 byte     the node whose commit it is, 0..9
//   marker      256 bytes    the node's new DW-LAST.DAT record
//   then for each store record the commit changes or appends, in
//   ascending record order:
//     number      4 bytes    the record's number in DW-FILE.DAT
//     image      16 bytes    the record's new bytes
//   trailer:
//     length      4 bytes    the length of everything above
//     crc         4 bytes    the CRC-32 of everything above
//
// A journal cut short, damaged, or not of this program's making (a node
// beyond 9, records out of order) decodes as none: it was never applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/marker_file.h"
#include "formats/store_file.h"

namespace dtw {

inline constexpr const char* kJournalFileName = "DW-FILE.JNL";

inline constexpr std::size_t kJournalNode = 0;
inline constexpr std::size_t kJournalMarker = 1;
inline constexpr std::size_t kJournalRecords = kJournalMarker + kMarkerRecordSize;
inline constexpr std::size_t kJournalEntrySize = 4 + kDownloadRecordSize;
inline constexpr std::size_t kJournalTrailerSize = 8;

struct JournalRecord {
  std::uint32_t number = 0;
  DownloadRecord image{};
  bool operator==(const JournalRecord&) const = default;
};

struct CommitJournal {
  int node = 0;
  MarkerRecord marker{};
  std::vector<JournalRecord> records;  // by number, ascending
};

std::vector<std::uint8_t> encodeJournal(const CommitJournal& journal);
// The same bytes as encodeJournal of the journal whose records are
// records[n] for each n of numbers (ascending), made straight from them.
std::vector<std::uint8_t> encodeJournal(int node, const MarkerRecord& marker,
                                        std::span<const std::uint32_t> numbers,
                                        std::span<const DownloadRecord> records);

// The same journal made piece by piece into a buffer of the caller's: a
// commit of a first run journals tens of thousands of records, and the
// store already holds their images, so the journal is never held whole.
// The pieces, one after the other, are encodeJournal's bytes.
class JournalPieces {
 public:
  // The smallest buffer `next` takes: the head and the trailer fit in it.
  static constexpr std::size_t kMinimumBuffer = kJournalRecords + kJournalTrailerSize;

  // numbers and records must outlive the pieces.
  JournalPieces(int node, const MarkerRecord& marker, std::span<const std::uint32_t> numbers,
                std::span<const DownloadRecord> records);

  // The journal's length in all.
  std::size_t size() const;
  // Fills the start of `buffer` (at least kMinimumBuffer bytes) with the
  // next bytes and returns how many: 0 once the trailer is out.
  std::size_t next(std::span<std::uint8_t> buffer);

 private:
  int node_;
  MarkerRecord marker_;
  std::span<const std::uint32_t> numbers_;
  std::span<const DownloadRecord> records_;
  std::size_t entries_ = 0;  // numbers_ encoded so far
  bool headDone_ = false;
  bool trailerDone_ = false;
  std::uint32_t crc_ = 0;  // of every byte handed out so far
};

// The journal the bytes hold, or nothing when they are not one whole
// journal.
std::optional<CommitJournal> decodeJournal(std::span<const std::uint8_t> bytes);

}  // namespace dtw
