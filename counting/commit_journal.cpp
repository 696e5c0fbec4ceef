#include "counting/commit_journal.h"

#include <string>

#include "context/checked_operation.h"
#include "counting/crc32.h"
#include "counting/node_scan.h"
#include "dos/open_mode.h"

namespace dtw {
namespace {

constexpr std::size_t kNode = 0;
constexpr std::size_t kMarker = 1;
constexpr std::size_t kRecords = kMarker + kMarkerRecordSize;
constexpr std::size_t kRecordEntrySize = 4 + kDownloadRecordSize;
constexpr std::size_t kTrailerSize = 8;

void putU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Reads the whole journal; nothing when there is none.
std::optional<std::vector<std::uint8_t>> readJournal(Console& console) {
  Platform& host = *console.host;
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
void applyToStore(Console& console, const std::string& storeName, const CommitJournal& journal) {
  if (journal.records.empty()) return;
  Platform& host = *console.host;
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

// The node's record was there when its commit was journalled; a marker file
// cut short since then is damaged, and is not filled out with empty markers
// that would count the missing nodes' whole logs again. A missing one is
// made whole under its new name and then renamed: an empty DW-LAST.DAT left
// by a stop after its create would stop every later recovery as damaged.
void applyToMarkers(Console& console, const CommitJournal& journal) {
  Platform& host = *console.host;
  auto node = static_cast<std::size_t>(journal.node);
  OpenResult opened = host.openFile(kMarkerFileName, kRecordFileMode);
  if (opened.status.code == dos::kFileNotFound) {
    std::vector<std::uint8_t> all(kMarkerRecordSize * kNodeCount, 0);
    std::copy(journal.marker.begin(), journal.marker.end(),
              all.begin() + static_cast<std::ptrdiff_t>(node * kMarkerRecordSize));
    createMarkerFile(console, all, false);
    return;
  }
  check(console, site::kRecoveryMarkerOpen, kMarkerFileName, opened.status);
  SizeResult size = host.fileSize(opened.handle);
  check(console, site::kRecoveryMarkerSize, kMarkerFileName, size.status);
  if (size.size < (node + 1) * kMarkerRecordSize) {
    stopAt(console, site::kRecoveryMarkerBeyondEnd, kMarkerFileName,
           markerBeyondEnd(host, journal.node));
  }
  check(console, site::kRecoveryMarkerSeek, kMarkerFileName,
        host.seekFile(opened.handle, node * kMarkerRecordSize));
  check(console, site::kRecoveryMarkerWrite, kMarkerFileName,
        host.writeFile(opened.handle, journal.marker));
  check(console, site::kRecoveryMarkerFlush, kMarkerFileName, host.syncFile(opened.handle));
  check(console, site::kRecoveryMarkerClose, kMarkerFileName, host.closeFile(opened.handle));
}

}  // namespace

std::vector<std::uint8_t> encodeJournal(const CommitJournal& journal) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kRecords + journal.records.size() * kRecordEntrySize + kTrailerSize);
  bytes.push_back(static_cast<std::uint8_t>(journal.node));
  bytes.insert(bytes.end(), journal.marker.begin(), journal.marker.end());
  for (const JournalRecord& record : journal.records) {
    putU32(bytes, record.number);
    bytes.insert(bytes.end(), record.image.begin(), record.image.end());
  }
  auto length = static_cast<std::uint32_t>(bytes.size());
  std::uint32_t sum = crc32(bytes);
  putU32(bytes, length);
  putU32(bytes, sum);
  return bytes;
}

std::optional<CommitJournal> decodeJournal(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kRecords + kTrailerSize) return std::nullopt;
  std::size_t length = bytes.size() - kTrailerSize;
  if (getU32(bytes, length) != length || (length - kRecords) % kRecordEntrySize != 0) {
    return std::nullopt;
  }
  std::span<const std::uint8_t> body = bytes.first(length);
  if (getU32(bytes, length + 4) != crc32(body) || body[kNode] >= kNodeCount) return std::nullopt;
  CommitJournal journal;
  journal.node = body[kNode];
  std::copy_n(body.begin() + kMarker, kMarkerRecordSize, journal.marker.begin());
  for (std::size_t at = kRecords; at < length; at += kRecordEntrySize) {
    JournalRecord record;
    record.number = getU32(body, at);
    if (!journal.records.empty() && record.number <= journal.records.back().number) {
      return std::nullopt;
    }
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at + 4), kDownloadRecordSize,
                record.image.begin());
    journal.records.push_back(record);
  }
  return journal;
}

CommitJournal journalOf(const CountStore& store, std::span<const std::uint32_t> changed, int node,
                        const MarkerRecord& marker) {
  CommitJournal journal;
  journal.node = node;
  journal.marker = marker;
  journal.records.reserve(changed.size());
  for (std::uint32_t number : changed) journal.records.push_back({number, store.records[number]});
  return journal;
}

void writeJournal(Console& console, const CommitJournal& journal) {
  Platform& host = *console.host;
  OpenResult created = host.createFile(kJournalFileName);
  check(console, site::kJournalCreate, kJournalFileName, created.status);
  check(console, site::kJournalWrite, kJournalFileName,
        host.writeFile(created.handle, encodeJournal(journal)));
  check(console, site::kJournalFlush, kJournalFileName, host.syncFile(created.handle));
  check(console, site::kJournalClose, kJournalFileName, host.closeFile(created.handle));
  check(console, site::kJournalFlushName, kJournalFileName, host.syncDirectoryOf(kJournalFileName));
}

// The removal is made durable before the next commit changes the store: a
// journal that came back after a power cut would put older images over it.
void removeJournal(Console& console) {
  Platform& host = *console.host;
  check(console, site::kJournalErase, kJournalFileName, host.eraseFile(kJournalFileName));
  check(console, site::kJournalFlushErased, kJournalFileName,
        host.syncDirectoryOf(kJournalFileName));
}

void recoverJournal(Console& console, CountStore& store) {
  std::optional<std::vector<std::uint8_t>> bytes = readJournal(console);
  if (!bytes) return;
  std::optional<CommitJournal> journal = decodeJournal(*bytes);
  if (journal) {
    BreakDeferral deferral(console);
    applyToStore(console, store.fileName, *journal);
    applyToMarkers(console, *journal);
    removeJournal(console);
    warn(console, std::string(kJournalFileName) + ": completed the commit of node " +
                      std::to_string(journal->node) + "'s counts that a stop had interrupted");
  } else {
    removeJournal(console);
    warn(console, std::string(kJournalFileName) +
                      ": dropped a commit that a stop had cut short; nothing of it had been "
                      "applied");
  }
  bindStore(store, std::string(store.fileName));
}

}  // namespace dtw
