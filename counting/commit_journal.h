// DW-FILE.JNL: the redo journal of one node's commit. A node's new counts
// and its new marker reach DW-FILE.DAT and DW-LAST.DAT in two writes; a stop
// between them would leave counts that no marker vouches for, and the next
// run would count those lines again. So a commit is first written whole
// here and made durable, then applied to both files, and only then is the
// journal removed. A run that finds a complete journal applies it again
// (the same images twice are harmless) and removes it; a journal cut short
// was never applied, and is dropped.
//
// Layout, little-endian, no header: the node (1 byte), its new marker record
// (256 bytes), then for each store record the commit changes or appends, in
// record order, its number (4 bytes) and its new 16 bytes; last a trailer of
// the length of all that (4 bytes) and its CRC-32 (4 bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "context/console.h"
#include "counting/count_store.h"
#include "counting/resume_marker.h"

namespace dtw {

inline constexpr const char* kJournalFileName = "DW-FILE.JNL";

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

// The journal the bytes hold, or nothing when they are not one whole
// journal: cut short, damaged, or not of this program's making.
std::optional<CommitJournal> decodeJournal(std::span<const std::uint8_t> bytes);

// The journal of a commit of node's counts: the store records `changed`
// (from settleCounts) as they now stand, and the node's new marker.
CommitJournal journalOf(const CountStore& store, std::span<const std::uint32_t> changed, int node,
                        const MarkerRecord& marker);

// Writes the journal whole and makes it durable, its name included.
void writeJournal(Console& console, const CommitJournal& journal);

// Removes the journal, durably, once both files hold what it holds.
void removeJournal(Console& console);

// Before any node is scanned: completes the commit a stop left in a
// journal, or drops a journal that a stop cut short, and says which in one
// line on stderr. The store is read afresh afterwards.
void recoverJournal(Console& console, CountStore& store);

}  // namespace dtw
