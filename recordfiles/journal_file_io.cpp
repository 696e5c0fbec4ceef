/*
 * Carries the commit journal between memory and disk, with a failure site of its own for each
 * operation. Writing goes create, pieces, flush, close, then directory sync; removal is an erase
 * followed by the same directory sync.
 */
#include "recordfiles/journal_file_io.h"

#include <algorithm>
#include <string>

#include "failure/checked_operation.h"
#include "fileio/replacement.h"
#include "fileio/whole_file.h"

namespace dtw {

std::optional<std::vector<std::uint8_t>> readJournal(StageContext& context) {
  static constexpr WholeReadSites kJournalReadSites{site::kJournalOpen, site::kJournalSize,
                                                    site::kJournalRead, site::kJournalCloseRead};
  return readWholeFile(context, kJournalFileName, 0x00, kJournalReadSites);
}

void writeJournal(StageContext& context, JournalPieces& journal) {
  // A first run's commit journals megabytes; written through 64 KiB, a
  // small one is still one write.
  constexpr std::size_t kPiece = 64 * 1024;
  // The buffer is the journal's size capped at 64 KiB, but not below kMinimumBuffer: a 1 MiB
  // journal gets 65536 bytes.
  std::vector<std::uint8_t> buffer(
      std::max(JournalPieces::kMinimumBuffer, std::min(kPiece, journal.size())));
  const std::string name(kJournalFileName);
  FileHandle created = createOwnFile(context, name, site::kJournalCreate);
  // The loop ends when next() returns 0; only the bytes it reports are written, since a piece may
  // not fill the buffer.
  for (std::size_t piece; (piece = journal.next(buffer)) > 0;) {
    check(context.console, site::kJournalWrite, kJournalFileName,
          context.files.writeFile(created, std::span(buffer).first(piece)));
  }
  // Contents are flushed before the directory, so the name is not made durable ahead of the bytes
  // it stands for.
  check(context.console, site::kJournalFlush, kJournalFileName, context.files.syncFile(created));
  check(context.console, site::kJournalClose, kJournalFileName, context.files.closeFile(created));
  check(context.console, site::kJournalFlushName, kJournalFileName,
        context.files.syncDirectoryOf(kJournalFileName));
}

void removeJournal(StageContext& context) {
  check(context.console, site::kJournalErase, kJournalFileName,
        context.files.eraseFile(kJournalFileName));
  check(context.console, site::kJournalFlushErased, kJournalFileName,
        context.files.syncDirectoryOf(kJournalFileName));
}

}  // namespace dtw
