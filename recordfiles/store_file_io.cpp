/*
 * Moves fixed-size records between memory and a store file, stopping at a failed operation through
 * check and its site. A record's offset is its number times kDownloadRecordSize, both when a block
 * is written and when a journal is restored. Recovery first measures the store, then tests the
 * journal's numbers against that length, and only then creates or writes anything. Vectors and
 * spans of DownloadRecord are handled as one run of bytes, which needs records of exactly
 * kDownloadRecordSize bytes with no padding.
 */
#include "recordfiles/store_file_io.h"

#include "dos/dos_path.h"
#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "fileio/replacement.h"

namespace dtw {
namespace {

void closeStore(StageContext& context, const std::string& name, FileHandle file) {
  check(context.console, site::kStoreClose, name, context.files.closeFile(file));
}

// The journal's records as the store's new length demands: stops the run
// when one lies beyond the end of a store of `records` records.
void checkRestoredWithin(StageContext& context, const std::string& name,
                         std::span<const JournalRecord> journalled, std::uint64_t records) {
  // The end grows as images are appended, so the journal's order matters. With 5 records stored,
  // numbers 3, 5, 6 pass: 5 equals the end and moves it to 6, then 6 moves it to 7. Numbers 6, 5
  // stop at the 6, which is beyond 5.
  for (const JournalRecord& record : journalled) {
    if (record.number > records) {
      // Applied, it would leave records of zeros in the gap, and a damaged
      // number a store of gigabytes that no later run could load.
      HostStatus damaged{dos::kReadPastEnd, context.files.hostPathOf(name),
                         "record " + std::to_string(record.number) +
                             " of the journal lies beyond the end of the store; the store is "
                             "damaged"};
      stopAt(context.console, site::kRecoveryStoreBeyondEnd, name, damaged);
    }
    if (record.number == records) ++records;
  }
}

}  // namespace

bool readStoreRecords(StageContext& context, const std::string& name,
                      std::vector<DownloadRecord>& records) {
  records.clear();
  OpenResult opened = context.files.openFile(name, kRecordFileMode);
  if (opened.status.code == dos::kFileNotFound) return false;
  check(context.console, site::kStoreOpen, name, opened.status);
  SizeResult size = context.files.fileSize(opened.handle);
  check(context.console, site::kStoreSize, name, size.status);
  std::size_t whole = static_cast<std::size_t>(size.size / kDownloadRecordSize);
  if (size.size % kDownloadRecordSize != 0) {
    warn(context.console, name + " ends in a partial record of " +
                              std::to_string(size.size % kDownloadRecordSize) +
                              " bytes; it is ignored and the next new record is written over it");
  }
  // Reserving first keeps the resize from allocating just enough: 1600 whole records get room for
  // 1700.
  records.reserve(whole + whole / 16);
  records.resize(whole);
  if (whole > 0) {
    std::span<std::uint8_t> bytes(records.front().data(), whole * kDownloadRecordSize);
    ReadResult read = context.files.readFile(opened.handle, bytes);
    check(context.console, site::kStoreRead, name, read.status);
    // Only another writer could have shortened the file; what was read is
    // what there is.
    records.resize(read.count / kDownloadRecordSize);
  }
  closeStore(context, name, opened.handle);
  return true;
}

void createStoreFile(StageContext& context, const std::string& name) {
  closeStore(context, name, createOwnFile(context, name, site::kStoreCreate));
}

// The store must exist, since here a file not found stops the run as well, and records must hold
// at least one record because front() is taken from it.
void writeStoreRecords(StageContext& context, const std::string& name, std::uint64_t first,
                       std::span<const DownloadRecord> records) {
  OpenResult opened = context.files.openFile(name, kRecordFileMode);
  check(context.console, site::kStoreOpen, name, opened.status);
  // When first is the count of whole records, the offset falls at the start of a partial tail,
  // which the write then covers.
  check(context.console, site::kStoreSeek, name,
        context.files.seekFile(opened.handle, first * kDownloadRecordSize));
  std::span<const std::uint8_t> bytes(records.front().data(), records.size() * kDownloadRecordSize);
  check(context.console, site::kStoreWrite, name, context.files.writeFile(opened.handle, bytes));
  check(context.console, site::kStoreFlush, name, context.files.syncFile(opened.handle));
  closeStore(context, name, opened.handle);
}

void replaceStoreFile(StageContext& context, const std::string& name,
                      std::span<const DownloadRecord> records) {
  static constexpr ReplacementSites kSites{
      site::kNewStoreCreate, site::kNewStoreWrite,   site::kNewStoreFlush,
      site::kNewStoreClose,  site::kNewStoreReplace,
  };
  std::string newName = dos::folderOf(name) + kNewStoreFileName;
  Replacement store = beginReplacement(context, newName, name, kSites);
  // Empty records skip the write but not the commit, so the store is replaced by an empty one.
  if (!records.empty()) {
    writeReplacement(context, store,
                     std::span<const std::uint8_t>(records.front().data(),
                                                   records.size() * kDownloadRecordSize));
  }
  commitReplacement(context, store);
}

void restoreStoreRecords(StageContext& context, const std::string& name,
                         std::span<const JournalRecord> records) {
  if (records.empty()) return;
  OpenResult opened = context.files.openFile(name, kRecordFileMode);
  const bool missing = opened.status.code == dos::kFileNotFound;
  std::uint64_t stored = 0;
  if (!missing) {
    check(context.console, site::kRecoveryStoreOpen, name, opened.status);
    SizeResult size = context.files.fileSize(opened.handle);
    check(context.console, site::kRecoveryStoreSize, name, size.status);
    stored = size.size / kDownloadRecordSize;
  }
  // A missing store counts as 0 records, so its journal must begin with number 0. The test comes
  // before the create and the first write, so a refused journal changes nothing on disk.
  checkRestoredWithin(context, name, records, stored);
  FileHandle file =
      missing ? createOwnFile(context, name, site::kRecoveryStoreCreate) : opened.handle;
  std::vector<std::uint8_t> run;
  // Each pass gathers one run: numbers 4, 5, 6, 9 give a write of three images at record 4 and a
  // write of one at record 9. A repeated number ends the run, so the later image is written over
  // the earlier.
  for (std::size_t i = 0; i < records.size();) {
    std::size_t end = i + 1;
    while (end < records.size() && records[end].number == records[end - 1].number + 1) ++end;
    run.clear();
    for (std::size_t r = i; r < end; ++r) {
      run.insert(run.end(), records[r].image.begin(), records[r].image.end());
    }
    std::uint64_t offset = std::uint64_t{records[i].number} * kDownloadRecordSize;
    check(context.console, site::kRecoveryStoreSeek, name, context.files.seekFile(file, offset));
    check(context.console, site::kRecoveryStoreWrite, name, context.files.writeFile(file, run));
    i = end;
  }
  check(context.console, site::kRecoveryStoreFlush, name, context.files.syncFile(file));
  check(context.console, site::kRecoveryStoreClose, name, context.files.closeFile(file));
}

}  // namespace dtw
