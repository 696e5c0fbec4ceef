// The count store's records by name. DOS names are case-blind for the ASCII
// letters, so the index is too: it finds the first record (in store order)
// whose name equals a name ignoring ASCII case, and, for a store an older
// program wrote with one name in several spellings, the first record of one
// exact spelling. The records themselves stay in the store; every call is
// handed them, and the index holds only record numbers.
//
// Counting looks a name up for every download line. The names to count wait
// a few lines in the index's lookahead: a name's slot is fetched from memory
// when it is queued, and its record a few names later, so that a large store
// costs a line no wait for memory. A listing's entries are fetched the same
// way, a buffer of them at a time, before they are looked up (prefetch).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/store_file.h"

namespace dtw {

class NameIndex {
 public:
  static constexpr std::size_t kNone = ~std::size_t{0};

  // A name queued for counting, with what it counts.
  struct Waiting {
    std::array<char, kRecordNameCapacity> text{};
    std::uint8_t size = 0;
    std::uint8_t conference = 0;
    std::uint32_t count = 0;
    std::uint64_t low = 0;   // the name's first 8 bytes in upper case, zeros beyond it
    std::uint64_t high = 0;  // the same of bytes 8 to 11
    std::uint64_t hash = 0;
    std::string_view name() const { return {text.data(), size}; }
  };

  // Indexes every record of a store just read, and makes room for `room`
  // records in all.
  void build(std::span<const DownloadRecord> records, std::size_t room);

  // Enters the last of `records`, just appended under a name no earlier
  // record equals ignoring case.
  void added(std::span<const DownloadRecord> records);

  // The number of the first record whose name equals `name` ignoring ASCII
  // case, or kNone. A name of more than 12 characters is in no record.
  std::size_t find(std::span<const DownloadRecord> records, std::string_view name) const;
  std::size_t find(std::span<const DownloadRecord> records, const Waiting& name) const;

  // Whether finds among these records are worth a prefetch: the index and
  // the records do not fit in the cache.
  bool fetchesAhead(std::span<const DownloadRecord> records) const;
  // Begins to fetch from memory what finds of `names` will read, a few
  // names apart: each name's slot, then, once that has come, the record it
  // leads to. It changes nothing: a name left out, or one fetched and never
  // found, costs only the fetch.
  void prefetch(std::span<const DownloadRecord> records,
                std::span<const std::string_view> names) const;

  // The number of the first record named exactly `name`, or kNone.
  std::size_t findExact(std::span<const DownloadRecord> records, std::string_view name) const;
  // The same, else the first equal ignoring case: what a listing entry shows.
  std::size_t findExactFirst(std::span<const DownloadRecord> records, std::string_view name) const;

  // The lookahead. Queues `name` (cut to 12 characters) and fetches its slot;
  // returns the record a name queued earlier most likely counts on (or
  // kNone), whose record the index has begun to fetch, for the caller to
  // fetch what it keeps by record. Take the oldest name first when full.
  std::size_t queue(std::span<const DownloadRecord> records, std::string_view name,
                    std::uint8_t conference, std::uint32_t count);
  bool queueFull() const { return waitingCount_ == kLookahead; }
  bool queueEmpty() const { return waitingCount_ == 0; }
  // The oldest queued name; it stays until dropOldest.
  const Waiting& oldest() const { return waiting_[oldest_]; }
  void dropOldest();

 private:
  static constexpr std::size_t kLookahead = 4;  // names waiting at most
  static constexpr std::size_t kSlotLead = 2;   // names between a slot's fetch and its record's

  // Open addressing over record numbers: a slot holds a record number + 1
  // (0: empty) below the upper half of the name's hash, so that most
  // mismatches never touch a record. At most four fifths full, sized to the
  // records rather than to a power of two: 8 bytes a slot keep 200,000
  // names in 2 MiB, and a store loaded is indexed in no more.
  std::vector<std::uint64_t> slots_;
  // The records whose name another spelling had before them, by exact name
  // (the first of each): only stores an older program wrote have any.
  std::vector<std::uint64_t> spellings_;
  std::array<Waiting, kLookahead> waiting_{};  // a ring from oldest_ on
  std::size_t oldest_ = 0;
  std::size_t waitingCount_ = 0;

  // Enters every record into the empty slots, the first of each name
  // ignoring case; the others go to `respelled` when it is given.
  void enterAll(std::span<const DownloadRecord> records, std::vector<std::size_t>* respelled);
  void grow(std::span<const DownloadRecord> records, std::size_t room);
};

}  // namespace dtw
