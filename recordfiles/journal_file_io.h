// DW-FILE.JNL on disk (its layout is formats/journal_file.h's; when it is
// written, applied and removed is counting/commit_journal.h's): the one
// place that opens, reads, writes or removes it. Every failure stops the
// run on the spot at the site of the operation that failed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fileio/stage_context.h"
#include "formats/journal_file.h"

namespace dtw {

// The journal's bytes, whole; nothing when there is none.
std::optional<std::vector<std::uint8_t>> readJournal(StageContext& context);

// Writes the journal's bytes, piece by piece through a buffer of a bounded
// size, and makes it durable, its name included.
void writeJournal(StageContext& context, JournalPieces& journal);

// Removes the journal, durably. The removal is made durable before the
// next commit changes the store: a journal that came back after a power
// cut would put older images over it.
void removeJournal(StageContext& context);

}  // namespace dtw
