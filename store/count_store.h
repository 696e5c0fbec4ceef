// The count store: how often each file was downloaded, kept in DW-FILE.DAT.
// The file is loaded once, on its first use, into memory with an index by
// name; changes are written through to it. Every failure still surfaces at
// the point of the run where an open of the file would meet it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/store_file.h"
#include "screen/console.h"

namespace dtw {

struct CountStore {
  std::string fileName;  // DOS name, bound once at start
  bool loaded = false;   // records mirror the file (or its absence)
  bool exists = false;   // the file is there
  // Invariant: once loaded, and outside a count in progress (countDownloads
  // up to commitCounts), records[i] is the i-th whole record on disk. During
  // one the file keeps what it had: the downloads wait in `pending` (by
  // record, held at 65535, past what saturates a record), and names new to
  // the store stand at the end of `records` with 0 downloads.
  std::vector<DownloadRecord> records;
  std::vector<std::uint16_t> pending;
  std::size_t firstPending = 0;  // no pending downloads before this record
  bool counting = false;         // downloads are pending
  // The records by name, open addressing over record numbers: a slot holds
  // a record number + 1 (0: empty) below the upper half of the name's hash,
  // so that most mismatches never touch a record. A power of two in size,
  // at most four fifths full: 8 bytes a slot keep 200,000 names in 2 MiB.
  // Names compare whole and exactly; the first record of a name wins, as a
  // search from the start of the file would find it.
  std::vector<std::uint64_t> index;
  // The same by name with ASCII letters in upper case, for the listings'
  // lookup: the first record of each such name. Empty until first used,
  // then kept true as records are appended.
  std::vector<std::uint64_t> foldedIndex;
  // The last names counted, not yet looked up: a name's slot, and then its
  // record, are fetched from memory while the next lines are read, so that
  // a large store costs each line no wait for memory. Looked up in the order
  // counted by the next store operation that needs them (every one but
  // countDownloads), so that they are never seen out of turn.
  struct WaitingName {
    std::array<char, kRecordNameCapacity> text{};
    std::uint8_t size = 0;
    std::uint8_t conference = 0;
    std::uint32_t count = 0;
    std::uint64_t hash = 0;
    std::string_view name() const { return {text.data(), size}; }
  };
  static constexpr std::size_t kLookahead = 4;  // names waiting at most
  static constexpr std::size_t kSlotLead = 2;   // counts between a slot's fetch and its use
  std::array<WaitingName, kLookahead> waiting{};
  std::size_t waitingCount = 0;
};

void bindStore(CountStore& store, std::string_view name);

// The downloads of the record named `name`, or 0. A missing store holds none.
std::int16_t lookupDownloads(Platform& host, Console& console, CountStore& store,
                             std::string_view name);

// The downloads a listing entry named `name` shows. DOS names are
// case-blind and listings are often typed in lower case: the record of that
// exact name, else the first record (in file order) whose name equals it
// ignoring ASCII case, else 0. The records stay exact: 'file.zip' and
// 'FILE.ZIP' are two. The empty name names no file and shows 0, whatever
// an older store holds under it.
std::int16_t lookupEntryDownloads(Platform& host, Console& console, CountStore& store,
                                  std::string_view name);

// Makes sure the store exists, creating it empty when it does not (what the
// first counted download line needs).
void ensureStore(Platform& host, Console& console, CountStore& store);

// Counts one download of name and commits it.
void recordDownload(Platform& host, Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference);

// Counts `count` downloads of name (cut to 12 characters) in memory; a name
// new to the store gets a record with `conference`. The store is created
// empty when missing, as the first counted download needs. Nothing of the
// count reaches the file before commitCounts.
void countDownloads(Platform& host, Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference, std::uint32_t count = 1);

// Moves everything counted since the last commit into the records, in
// memory only, and returns the numbers of the records that changed or were
// appended, in record order. The file keeps its bytes until
// writeSettledRecords.
std::vector<std::uint32_t> settleCounts(CountStore& store);

// Writes the records settleCounts changed in one write, from the first of
// them to the end, and flushes the store to disk.
void writeSettledRecords(Platform& host, Console& console, CountStore& store,
                         std::span<const std::uint32_t> changed);

// Writes everything counted since the last commit in one write: existing
// records gain their counts (the sum of the count's downloads saturating at
// 32767, then the record's new value too), new names are appended in the
// order first counted. The store is flushed to disk before this returns.
void commitCounts(Platform& host, Console& console, CountStore& store);

// The number of records; a missing store has none.
std::int32_t countFiles(Platform& host, Console& console, CountStore& store);

// Hands every record to visit, in file order; a missing store has none.
void forEachRecord(Platform& host, Console& console, CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit);
// The same for a store already loaded (by countFiles, lookupDownloads or
// any other use): it touches no file.
void forEachRecord(const CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit);

}  // namespace dtw
