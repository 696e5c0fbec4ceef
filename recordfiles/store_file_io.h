// DW-FILE.DAT on disk (its layout is formats/store_file.h's): the one place
// that opens, reads or writes it. Every failure stops the run on the spot
// at the site of the operation that failed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fileio/stage_context.h"
#include "formats/journal_file.h"
#include "formats/store_file.h"

namespace dtw {

// Reads every whole record of the store `name` into `records` (left empty
// when there is no store) and says whether the store is there. Only "file
// not found" means no store; after any other failure the store may well be
// there, and an existing store is never mistaken for an empty one and
// overwritten. A partial record at the end is warned of and left out: the
// next new record is written over it. `records` is given room for a
// sixteenth more records than the file holds, so that the new names of a
// night seldom move them all.
bool readStoreRecords(StageContext& context, const std::string& name,
                      std::vector<DownloadRecord>& records);

// Makes the store anew, empty.
void createStoreFile(StageContext& context, const std::string& name);

// Writes `records` in one write as the store's records from number `first`
// on, and flushes the store to disk.
void writeStoreRecords(StageContext& context, const std::string& name, std::uint64_t first,
                       std::span<const DownloadRecord> records);

// The store written anew with `records`, whole or not at all: written to
// DW-FILE.NEW beside it, flushed, and renamed over it, the folder flushed
// (fileio/replacement.h). A stop on the way leaves the old store as it was.
void replaceStoreFile(StageContext& context, const std::string& name,
                      std::span<const DownloadRecord> records);

// A journal's recovery: puts its records' images where their numbers say,
// one write per run of consecutive records, and flushes the store. An image
// goes over a record of the store or right after its end; one beyond a gap
// belongs to a store cut, replaced or removed since the journal was
// written, and stops the run as a damaged store (code 100). A missing store
// is made anew only for a journal that starts it.
void restoreStoreRecords(StageContext& context, const std::string& name,
                         std::span<const JournalRecord> records);

}  // namespace dtw
