#include "recordfiles/store_file_io.h"

#include "dos/dos_path.h"
#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "fileio/replacement.h"

namespace dtw {
namespace {

void closeStore(Platform& host, Console& console, const std::string& name, FileHandle file) {
  check(console, site::kStoreClose, name, host.closeFile(file));
}

// The journal's records as the store's new length demands: stops the run
// when one lies beyond the end of a store of `records` records.
void checkRestoredWithin(Platform& host, Console& console, const std::string& name,
                         std::span<const JournalRecord> journalled, std::uint64_t records) {
  for (const JournalRecord& record : journalled) {
    if (record.number > records) {
      // Applied, it would leave records of zeros in the gap, and a damaged
      // number a store of gigabytes that no later run could load.
      HostStatus damaged{dos::kReadPastEnd, host.hostPathOf(name),
                         "record " + std::to_string(record.number) +
                             " of the journal lies beyond the end of the store; the store is "
                             "damaged"};
      stopAt(console, site::kRecoveryStoreBeyondEnd, name, damaged);
    }
    if (record.number == records) ++records;
  }
}

}  // namespace

bool readStoreRecords(Platform& host, Console& console, const std::string& name,
                      std::vector<DownloadRecord>& records) {
  records.clear();
  OpenResult opened = host.openFile(name, kRecordFileMode);
  if (opened.status.code == dos::kFileNotFound) return false;
  check(console, site::kStoreOpen, name, opened.status);
  SizeResult size = host.fileSize(opened.handle);
  check(console, site::kStoreSize, name, size.status);
  std::size_t whole = static_cast<std::size_t>(size.size / kDownloadRecordSize);
  if (size.size % kDownloadRecordSize != 0) {
    warn(console, name + " ends in a partial record of " +
                      std::to_string(size.size % kDownloadRecordSize) +
                      " bytes; it is ignored and the next new record is written over it");
  }
  records.reserve(whole + whole / 16);
  records.resize(whole);
  if (whole > 0) {
    std::span<std::uint8_t> bytes(records.front().data(), whole * kDownloadRecordSize);
    ReadResult read = host.readFile(opened.handle, bytes);
    check(console, site::kStoreRead, name, read.status);
    // Only another writer could have shortened the file; what was read is
    // what there is.
    records.resize(read.count / kDownloadRecordSize);
  }
  closeStore(host, console, name, opened.handle);
  return true;
}

void createStoreFile(Platform& host, Console& console, const std::string& name) {
  closeStore(host, console, name, createOwnFile(host, console, name, site::kStoreCreate));
}

void writeStoreRecords(Platform& host, Console& console, const std::string& name,
                       std::uint64_t first, std::span<const DownloadRecord> records) {
  OpenResult opened = host.openFile(name, kRecordFileMode);
  check(console, site::kStoreOpen, name, opened.status);
  check(console, site::kStoreSeek, name, host.seekFile(opened.handle, first * kDownloadRecordSize));
  std::span<const std::uint8_t> bytes(records.front().data(), records.size() * kDownloadRecordSize);
  check(console, site::kStoreWrite, name, host.writeFile(opened.handle, bytes));
  check(console, site::kStoreFlush, name, host.syncFile(opened.handle));
  closeStore(host, console, name, opened.handle);
}

void replaceStoreFile(Platform& host, Console& console, const std::string& name,
                      std::span<const DownloadRecord> records) {
  static constexpr ReplacementSites kSites{
      site::kNewStoreCreate, site::kNewStoreWrite,   site::kNewStoreFlush,
      site::kNewStoreClose,  site::kNewStoreReplace,
  };
  std::string newName = dos::folderOf(name) + kNewStoreFileName;
  Replacement store = beginReplacement(host, console, newName, name, kSites);
  if (!records.empty()) {
    writeReplacement(host, console, store,
                     std::span<const std::uint8_t>(records.front().data(),
                                                   records.size() * kDownloadRecordSize));
  }
  commitReplacement(host, console, store);
}

void restoreStoreRecords(Platform& host, Console& console, const std::string& name,
                         std::span<const JournalRecord> records) {
  if (records.empty()) return;
  OpenResult opened = host.openFile(name, kRecordFileMode);
  const bool missing = opened.status.code == dos::kFileNotFound;
  std::uint64_t stored = 0;
  if (!missing) {
    check(console, site::kRecoveryStoreOpen, name, opened.status);
    SizeResult size = host.fileSize(opened.handle);
    check(console, site::kRecoveryStoreSize, name, size.status);
    stored = size.size / kDownloadRecordSize;
  }
  checkRestoredWithin(host, console, name, records, stored);
  FileHandle file =
      missing ? createOwnFile(host, console, name, site::kRecoveryStoreCreate) : opened.handle;
  std::vector<std::uint8_t> run;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t end = i + 1;
    while (end < records.size() && records[end].number == records[end - 1].number + 1) ++end;
    run.clear();
    for (std::size_t r = i; r < end; ++r) {
      run.insert(run.end(), records[r].image.begin(), records[r].image.end());
    }
    std::uint64_t offset = std::uint64_t{records[i].number} * kDownloadRecordSize;
    check(console, site::kRecoveryStoreSeek, name, host.seekFile(file, offset));
    check(console, site::kRecoveryStoreWrite, name, host.writeFile(file, run));
    i = end;
  }
  check(console, site::kRecoveryStoreFlush, name, host.syncFile(file));
  check(console, site::kRecoveryStoreClose, name, host.closeFile(file));
}

}  // namespace dtw
