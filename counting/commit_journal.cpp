#include "counting/commit_journal.h"

#include <string>

#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "formats/marker_file.h"

namespace dtw {
namespace {

// Reads the whole journal; nothing when there is none.
std::optional<std::vector<std::uint8_t>> readJournal(Platform& host, Console& console) {
  OpenResult opened = host.openFile(kJournalFileName, 0x00);
  if (opened.status.code == dos::kFileNotFound) return std::nullopt;
  check(console, site::kJournalOpen, kJournalFileName, opened.status);
  SizeResult size = host.fileSize(opened.handle);
  check(console, site::kJournalSize, kJournalFileName, size.status);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.size));
  ReadResult read = host.readFile(opened.handle, bytes);
  check(console, site::kJournalRead, kJournalFileName, read.status);
  bytes.resize(read.count);
  check(console, site::kJournalCloseRead, kJournalFileName, host.closeFile(opened.handle));
  return bytes;
}

// The records' images go where their numbers say, one write per run of
// consecutive records.
void applyToStore(Platform& host, Console& console, const std::string& storeName,
                  const CommitJournal& journal) {
  if (journal.records.empty()) return;
  // An image goes over a record of the store or right after its end. One
  // beyond a gap belongs to a store cut, replaced or removed since the
  // journal was written: applied, it would leave records of zeros in the
  // gap, and a damaged number a store of gigabytes that no later run could
  // load. A missing store is made anew only for a journal that starts it.
  OpenResult opened = host.openFile(storeName, kRecordFileMode);
  const bool missing = opened.status.code == dos::kFileNotFound;
  std::uint64_t records = 0;
  if (!missing) {
    check(console, site::kRecoveryStoreOpen, storeName, opened.status);
    SizeResult size = host.fileSize(opened.handle);
    check(console, site::kRecoveryStoreSize, storeName, size.status);
    records = size.size / kDownloadRecordSize;
  }
  for (const JournalRecord& record : journal.records) {
    if (record.number > records) {
      HostStatus damaged{dos::kReadPastEnd, host.hostPathOf(storeName),
                         "record " + std::to_string(record.number) +
                             " of the journal lies beyond the end of the store; the store is "
                             "damaged"};
      stopAt(console, site::kRecoveryStoreBeyondEnd, storeName, damaged);
    }
    if (record.number == records) ++records;
  }
  if (missing) {
    opened = host.createFile(storeName);
    check(console, site::kRecoveryStoreCreate, storeName, opened.status);
  }
  std::vector<std::uint8_t> run;
  for (std::size_t i = 0; i < journal.records.size();) {
    std::size_t end = i + 1;
    while (end < journal.records.size() &&
           journal.records[end].number == journal.records[end - 1].number + 1) {
      ++end;
    }
    run.clear();
    for (std::size_t r = i; r < end; ++r) {
      run.insert(run.end(), journal.records[r].image.begin(), journal.records[r].image.end());
    }
    std::uint64_t offset = std::uint64_t{journal.records[i].number} * kDownloadRecordSize;
    check(console, site::kRecoveryStoreSeek, storeName, host.seekFile(opened.handle, offset));
    check(console, site::kRecoveryStoreWrite, storeName, host.writeFile(opened.handle, run));
    i = end;
  }
  check(console, site::kRecoveryStoreFlush, storeName, host.syncFile(opened.handle));
  check(console, site::kRecoveryStoreClose, storeName, host.closeFile(opened.handle));
}

}  // namespace

std::vector<std::uint8_t> journalOf(const CountStore& store, std::span<const std::uint32_t> changed,
                                    int node, const MarkerRecord& marker) {
  return encodeJournal(node, marker, changed, store.records);
}

void writeJournal(Platform& host, Console& console, std::span<const std::uint8_t> journal) {
  OpenResult created = host.createFile(kJournalFileName);
  check(console, site::kJournalCreate, kJournalFileName, created.status);
  check(console, site::kJournalWrite, kJournalFileName, host.writeFile(created.handle, journal));
  check(console, site::kJournalFlush, kJournalFileName, host.syncFile(created.handle));
  check(console, site::kJournalClose, kJournalFileName, host.closeFile(created.handle));
  check(console, site::kJournalFlushName, kJournalFileName, host.syncDirectoryOf(kJournalFileName));
}

// The removal is made durable before the next commit changes the store: a
// journal that came back after a power cut would put older images over it.
void removeJournal(Platform& host, Console& console) {
  check(console, site::kJournalErase, kJournalFileName, host.eraseFile(kJournalFileName));
  check(console, site::kJournalFlushErased, kJournalFileName,
        host.syncDirectoryOf(kJournalFileName));
}

void recoverJournal(Platform& host, Console& console, CountStore& store) {
  std::optional<std::vector<std::uint8_t>> bytes = readJournal(host, console);
  if (!bytes) return;
  std::optional<CommitJournal> journal = decodeJournal(*bytes);
  if (journal) {
    BreakDeferral deferral(console);
    applyToStore(host, console, store.fileName, *journal);
    restoreMarkerRecord(host, console, journal->node, journal->marker);
    removeJournal(host, console);
    warn(console, std::string(kJournalFileName) + ": completed the commit of node " +
                      std::to_string(journal->node) + "'s counts that a stop had interrupted");
  } else {
    removeJournal(host, console);
    warn(console, std::string(kJournalFileName) +
                      ": dropped a commit that a stop had cut short; nothing of it had been "
                      "applied");
  }
  bindStore(store, std::string(store.fileName));
}

}  // namespace dtw
