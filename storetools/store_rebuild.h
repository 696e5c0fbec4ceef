// --rebuild-store: a store lost from the board made again from what its
// listings show. The slots are walked as a run walks them (the slots the
// command line excludes, and the listings a slot keeps, left out); in each
// listing every entry with a count line in its block gives a record: the
// entry's name cut to 12, the count, the slot's number as its conference,
// in walk order. A name met again (ignoring ASCII case) with another count
// keeps the larger. DW-LAST.DAT stays as it is, so that the next run
// counts only what is new. Downloads of a file no listing shows are not in
// any listing and cannot come back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fileio/stage_context.h"
#include "formats/confer_cfg.h"
#include "formats/store_file.h"

namespace dtw {

struct RebuiltStore {
  std::vector<DownloadRecord> records;  // in walk order
  std::vector<std::string> sources;     // the listing each record's count is from
  std::vector<std::string> disagreed;   // the names met with two counts, once each
  int listingsRead = 0;
  // Each record's number by its name in upper case.
  std::unordered_map<std::string, std::size_t> byName;
};

// One entry's count line: a record of its own, or the larger count on the
// record its name already has, with a warning naming both listings.
void addCountLine(Console& console, RebuiltStore& store, std::string_view entryName,
                  std::int16_t downloads, std::uint8_t conference, const std::string& listing);

// Reads the count lines of one listing into store. A listing that is not
// there gives none; one that is there but cannot be opened stops the tool
// before any store is made, as a CONFER.CFG that cannot be opened does.
void readListingCounts(StageContext& context, const std::string& listing, std::uint8_t conference,
                       RebuiltStore& store);

// The walk over the slots of <home>CONFER.CFG.
RebuiltStore rebuildFromListings(StageContext& context, std::string_view homeDirectory,
                                 const std::array<bool, kSlotCount + 1>& excluded);

// The tool: refused (exit 1) where DW-FILE.DAT is there; stopped, writing
// nothing, when not one listing could be read; a journal left beside the
// lost store is dropped first, since its images belong to it.
void rebuildStore(StageContext& context, std::string_view homeDirectory,
                  const std::array<bool, kSlotCount + 1>& excluded, bool dryRun);

}  // namespace dtw
