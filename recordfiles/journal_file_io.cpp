#include "recordfiles/journal_file_io.h"

#include "failure/checked_operation.h"

namespace dtw {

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

void writeJournal(Platform& host, Console& console, std::span<const std::uint8_t> journal) {
  OpenResult created = host.createFile(kJournalFileName);
  check(console, site::kJournalCreate, kJournalFileName, created.status);
  check(console, site::kJournalWrite, kJournalFileName, host.writeFile(created.handle, journal));
  check(console, site::kJournalFlush, kJournalFileName, host.syncFile(created.handle));
  check(console, site::kJournalClose, kJournalFileName, host.closeFile(created.handle));
  check(console, site::kJournalFlushName, kJournalFileName, host.syncDirectoryOf(kJournalFileName));
}

void removeJournal(Platform& host, Console& console) {
  check(console, site::kJournalErase, kJournalFileName, host.eraseFile(kJournalFileName));
  check(console, site::kJournalFlushErased, kJournalFileName,
        host.syncDirectoryOf(kJournalFileName));
}

}  // namespace dtw
