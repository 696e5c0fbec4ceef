#include "recordfiles/journal_file_io.h"

#include <algorithm>
#include <string>

#include "failure/checked_operation.h"
#include "fileio/replacement.h"
#include "fileio/whole_file.h"

namespace dtw {

std::optional<std::vector<std::uint8_t>> readJournal(Platform& host, Console& console) {
  static constexpr WholeReadSites kJournalReadSites{site::kJournalOpen, site::kJournalSize,
                                                    site::kJournalRead, site::kJournalCloseRead};
  return readWholeFile(host, console, kJournalFileName, 0x00, kJournalReadSites);
}

void writeJournal(Platform& host, Console& console, JournalPieces& journal) {
  // A first run's commit journals megabytes; written through 64 KiB, a
  // small one is still one write.
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> buffer(
      std::max(JournalPieces::kMinimumBuffer, std::min(kPiece, journal.size())));
  const std::string name(kJournalFileName);
  FileHandle created = createOwnFile(host, console, name, site::kJournalCreate);
  for (std::size_t piece; (piece = journal.next(buffer)) > 0;) {
    check(console, site::kJournalWrite, kJournalFileName,
          host.writeFile(created, std::span(buffer).first(piece)));
  }
  check(console, site::kJournalFlush, kJournalFileName, host.syncFile(created));
  check(console, site::kJournalClose, kJournalFileName, host.closeFile(created));
  check(console, site::kJournalFlushName, kJournalFileName, host.syncDirectoryOf(kJournalFileName));
}

void removeJournal(Platform& host, Console& console) {
  check(console, site::kJournalErase, kJournalFileName, host.eraseFile(kJournalFileName));
  check(console, site::kJournalFlushErased, kJournalFileName,
        host.syncDirectoryOf(kJournalFileName));
}

}  // namespace dtw
