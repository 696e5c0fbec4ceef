// DW-FILE.JNL: the redo journal of one node's commit. A node's new counts
// and its new marker reach DW-FILE.DAT and DW-LAST.DAT in two writes; a stop
// between them would leave counts that no marker vouches for, and the next
// run would count those lines again. So a commit is first written whole
// here and made durable, then applied to both files, and only then is the
// journal removed. A run that finds a complete journal applies it again
// (the same images twice are harmless) and removes it; a journal cut short
// was never applied, and is dropped. The journal's layout is
// formats/journal_file.h's; its reading, writing and removal are
// recordfiles/journal_file_io.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fileio/run_recorder.h"
#include "fileio/stage_context.h"
#include "formats/journal_file.h"
#include "store/count_store.h"

namespace dtw {

// The journal of a commit of node's counts, to be written piece by piece:
// the store records `changed` (from settleCounts) as they now stand, and
// the node's new marker. Both must stay as they are until it is written.
JournalPieces journalOf(const CountStore& store, std::span<const std::uint32_t> changed, int node,
                        const MarkerRecord& marker);

// Before any node is scanned: completes the commit a stop left in a
// journal, or drops a journal that a stop cut short, and says which in one
// line on stderr (a dry run's recorder makes it what the run would do).
// The store is read afresh afterwards.
void recoverJournal(StageContext& context, CountStore& store,
                    const RunRecorder& recorder = noRecord());

}  // namespace dtw
