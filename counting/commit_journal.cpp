#include "counting/commit_journal.h"

#include <string>

#include "formats/marker_file.h"
#include "sharedtext/share_mode.h"

namespace dtw {
namespace {

constexpr std::uint32_t kSiteCreate = 0x0024'0001;
constexpr std::uint32_t kSiteWrite = 0x0024'0002;
constexpr std::uint32_t kSiteSync = 0x0024'0003;
constexpr std::uint32_t kSiteClose = 0x0024'0004;
constexpr std::uint32_t kSiteSyncName = 0x0024'0005;
constexpr std::uint32_t kSiteErase = 0x0024'0006;
constexpr std::uint32_t kSiteSyncErased = 0x0024'0007;
constexpr std::uint32_t kSiteOpen = 0x0024'0008;
constexpr std::uint32_t kSiteSize = 0x0024'0009;
constexpr std::uint32_t kSiteRead = 0x0024'000A;
constexpr std::uint32_t kSiteCloseRead = 0x0024'000B;
constexpr std::uint32_t kSiteStoreOpen = 0x0024'000C;
constexpr std::uint32_t kSiteStoreCreate = 0x0024'000D;
constexpr std::uint32_t kSiteStoreSeek = 0x0024'000E;
constexpr std::uint32_t kSiteStoreWrite = 0x0024'000F;
constexpr std::uint32_t kSiteStoreSync = 0x0024'0010;
constexpr std::uint32_t kSiteStoreClose = 0x0024'0011;
constexpr std::uint32_t kSiteStoreSize = 0x0024'001B;
constexpr std::uint32_t kSiteStoreBeyondEnd = 0x0024'001C;

void check(Console& console, const HostStatus& status, std::uint32_t site,
           std::string_view operation, std::string_view dosName) {
  if (!status.ok()) stopWithError(console, site, operation, dosName, status);
}

// Reads the whole journal; nothing when there is none.
std::optional<std::vector<std::uint8_t>> readJournal(Console& console) {
  Platform& host = *console.host;
  OpenResult opened = host.openFile(kJournalFileName, 0x00);
  if (opened.status.code == dos::kFileNotFound) return std::nullopt;
  check(console, opened.status, kSiteOpen, "open", kJournalFileName);
  SizeResult size = host.fileSize(opened.handle);
  check(console, size.status, kSiteSize, "get the size of", kJournalFileName);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.size));
  ReadResult read = host.readFile(opened.handle, bytes);
  check(console, read.status, kSiteRead, "read", kJournalFileName);
  bytes.resize(read.count);
  check(console, host.closeFile(opened.handle), kSiteCloseRead, "close", kJournalFileName);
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
  OpenResult opened = host.openFile(storeName, ShareMode);
  const bool missing = opened.status.code == dos::kFileNotFound;
  std::uint64_t records = 0;
  if (!missing) {
    check(console, opened.status, kSiteStoreOpen, "open", storeName);
    SizeResult size = host.fileSize(opened.handle);
    check(console, size.status, kSiteStoreSize, "get the size of", storeName);
    records = size.size / kDownloadRecordSize;
  }
  for (const JournalRecord& record : journal.records) {
    if (record.number > records) {
      HostStatus damaged{dos::kReadPastEnd, host.hostPathOf(storeName),
                         "record " + std::to_string(record.number) +
                             " of the journal lies beyond the end of the store; the store is "
                             "damaged"};
      stopWithError(console, kSiteStoreBeyondEnd, "write", storeName, damaged);
    }
    if (record.number == records) ++records;
  }
  if (missing) {
    opened = host.createFile(storeName);
    check(console, opened.status, kSiteStoreCreate, "create", storeName);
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
    check(console, host.seekFile(opened.handle, offset), kSiteStoreSeek, "seek in", storeName);
    check(console, host.writeFile(opened.handle, run), kSiteStoreWrite, "write", storeName);
    i = end;
  }
  check(console, host.syncFile(opened.handle), kSiteStoreSync, "flush", storeName);
  check(console, host.closeFile(opened.handle), kSiteStoreClose, "close", storeName);
}

}  // namespace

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
  check(console, created.status, kSiteCreate, "create", kJournalFileName);
  check(console, host.writeFile(created.handle, encodeJournal(journal)), kSiteWrite, "write",
        kJournalFileName);
  check(console, host.syncFile(created.handle), kSiteSync, "flush", kJournalFileName);
  check(console, host.closeFile(created.handle), kSiteClose, "close", kJournalFileName);
  check(console, host.syncDirectoryOf(kJournalFileName), kSiteSyncName, "flush the directory of",
        kJournalFileName);
}

// The removal is made durable before the next commit changes the store: a
// journal that came back after a power cut would put older images over it.
void removeJournal(Console& console) {
  Platform& host = *console.host;
  check(console, host.eraseFile(kJournalFileName), kSiteErase, "erase", kJournalFileName);
  check(console, host.syncDirectoryOf(kJournalFileName), kSiteSyncErased, "flush the directory of",
        kJournalFileName);
}

void recoverJournal(Console& console, CountStore& store) {
  std::optional<std::vector<std::uint8_t>> bytes = readJournal(console);
  if (!bytes) return;
  std::optional<CommitJournal> journal = decodeJournal(*bytes);
  if (journal) {
    BreakDeferral deferral(console);
    applyToStore(console, store.fileName, *journal);
    restoreMarkerRecord(console, journal->node, journal->marker);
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
