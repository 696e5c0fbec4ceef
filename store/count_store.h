// The count store: how often each file was downloaded, kept in DW-FILE.DAT.
// The file is loaded once, on its first use, into memory with an index by
// name; the counts reach it at each node's commit (writeSettledRecords),
// not as they are counted. Every failure still surfaces at the point of
// the run where an open of the file would meet it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/run_recorder.h"
#include "fileio/stage_context.h"
#include "formats/store_file.h"
#include "store/name_index.h"

namespace dtw {

namespace testing {
struct CountStoreAccess;
}

class CountStore {
 public:
  CountStore() = default;
  CountStore(StageContext& context, std::string_view fileName) { bind(context, fileName); }

  // Binds the store to the file of DOS name `fileName`, read, made and
  // written through the context's files and stopped through its console,
  // forgetting everything loaded or counted before.
  void bind(StageContext& context, std::string_view fileName);
  const std::string& fileName() const { return fileName_; }

  // Forgets what was loaded and counted, so that the next use reads the
  // file again (after a journal has rewritten it behind the store's back).
  void unload() { bind(*context_, std::string(fileName_)); }

  // The downloads a listing entry named `name` shows. DOS names are
  // case-blind and listings are often typed in lower case: the record of
  // that exact name, else the first record (in file order) whose name
  // equals it ignoring ASCII case, else 0. A store an older program wrote
  // may hold 'file.zip' and 'FILE.ZIP' as two records: each shows its own.
  // The empty name names no file and shows 0, whatever an older store holds
  // under it. The record found is told to recorder as one a listing shows.
  std::int16_t lookupEntryDownloads(std::string_view name, RunRecorder& recorder = noRecord());

  // Whether lookupEntryDownloads gains from prefetchEntries: the store is
  // loaded, and too large for the cache.
  bool fetchesEntriesAhead() const { return loaded_ && index_.fetchesAhead(records_); }
  // Begins to fetch from memory what lookupEntryDownloads of these names
  // will read, so that a listing's entries, a buffer of them at a time,
  // are looked up without a wait for memory each. It touches no file and
  // changes nothing; before the store is loaded it does nothing.
  void prefetchEntries(std::span<const std::string_view> names) const {
    if (loaded_) index_.prefetch(records_, names);
  }

  // Makes sure the store exists, creating it empty when it does not (what
  // the first counted download line needs).
  void ensureExists();

  // Counts `count` downloads of name (cut to 12 characters) in memory, on
  // the first record whose name equals it ignoring ASCII case: DOS names
  // are case-blind, and 'comm122.lbr' is the file 'COMM122.LBR'. A name new
  // to the store in every spelling gets a record with `conference` and the
  // spelling of its first download. The store is created empty when
  // missing, as the first counted download needs. Nothing of the count
  // reaches the file before writeSettledRecords.
  void countDownloads(std::string_view name, std::uint8_t conference, std::uint32_t count = 1);

  // Moves everything counted since the last commit into the records, in
  // memory only (a record gains the sum of its downloads saturating at
  // 32767, then its new value too; new names stand in the order first
  // counted), and returns the numbers of the records that changed or were
  // appended, in record order. The file keeps its bytes until
  // writeSettledRecords.
  std::vector<std::uint32_t> settleCounts();

  // Writes the records settleCounts changed in one write, from the first of
  // them to the end, and flushes the store to disk.
  void writeSettledRecords(std::span<const std::uint32_t> changed);

  // The number of records; a missing store has none.
  std::int32_t countFiles();

  // Hands every record of a store already loaded (by countFiles or any
  // other use) to visit, in file order: it touches no file.
  void forEachRecord(const std::function<void(const DownloadRecord&)>& visit) const;

  // The records as loaded and settled so far, in file order (none before
  // the first use): what a commit's journal copies.
  std::span<const DownloadRecord> records() const { return records_; }

 private:
  friend struct testing::CountStoreAccess;

  void load();
  void countWaiting(const NameIndex::Waiting& waiting);
  void countAllWaiting();

  StageContext* context_ = nullptr;  // what the file is worked on through
  std::string fileName_;             // DOS name, bound once at start
  bool loaded_ = false;              // records_ mirror the file (or its absence)
  bool exists_ = false;              // the file is there
  // Once loaded, and outside a count in progress (countDownloads up to
  // writeSettledRecords), records_[i] is the i-th whole record on disk.
  // During one the file keeps what it had: the downloads wait in `pending_`
  // (by record, held at 65535, past what saturates a record), and names new
  // to the store stand at the end of `records_` with 0 downloads.
  std::vector<DownloadRecord> records_;
  std::vector<std::uint16_t> pending_;
  std::size_t firstPending_ = 0;  // no pending downloads before this record
  bool counting_ = false;         // downloads are pending
  // The records by name, case-blind, and the names counted but not yet
  // looked up: those are looked up in the order counted by the next store
  // operation that needs them (every one but countDownloads), so that they
  // are never seen out of turn.
  NameIndex index_;
};

}  // namespace dtw
