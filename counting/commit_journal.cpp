/*
 * Gathers a node's changed store records and new marker into a journal, and settles a journal
 * found on the disk: one that decodes is replayed onto both files, one that doesn't is dropped.
 */
#include "counting/commit_journal.h"

#include <string>

#include "recordfiles/journal_file_io.h"
#include "recordfiles/marker_file_io.h"
#include "recordfiles/store_file_io.h"

namespace dtw {

JournalPieces journalOf(const CountStore& store, std::span<const std::uint32_t> changed, int node,
                        const MarkerRecord& marker) {
  return JournalPieces(node, marker, changed, store.records());
}

void recoverJournal(StageContext& context, CountStore& store, const RunRecorder& recorder) {
  std::optional<std::vector<std::uint8_t>> bytes = readJournal(context);
  if (!bytes) return;
  std::optional<CommitJournal> journal = decodeJournal(*bytes);
  const bool dryRun = recorder.predicts();
  if (journal) {
    BreakDeferral deferral(context.console);
    // The store goes first: images beyond its end stop the run here, with markers and journal
    // untouched.
    restoreStoreRecords(context, store.fileName(), journal->records);
    restoreMarkerRecord(context, journal->node, journal->marker);
    // Comes last, so that a stop during either restore leaves the journal to be applied again.
    removeJournal(context);
    // A dry run leaves the journal on the disk: the real run does this.
    warn(context.console,
         std::string(kJournalFileName) +
             (dryRun ? ": would complete the commit of node " : ": completed the commit of node ") +
             std::to_string(journal->node) + "'s counts that a stop had interrupted");
  } else {
    removeJournal(context);
    warn(context.console, std::string(kJournalFileName) +
                              (dryRun ? ": would drop a commit" : ": dropped a commit") +
                              " that a stop had cut short; nothing of it had been applied");
  }
  // Records loaded before the restore may no longer match the file.
  store.unload();
}

}  // namespace dtw
