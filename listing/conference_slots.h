// The walk over the board's conference slots: every listing of every slot
// in use that the sysop did not exclude is handed to the listing annotator.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "fileio/stage_context.h"
#include "formats/confer_cfg.h"
#include "store/count_store.h"

namespace dtw {

// Conference slots 1..200 whose listings the sysop wants left alone.
struct ExclusionTable {
  std::array<bool, kSlotCount + 1> excluded{};  // [0] unused
  bool isExcluded(int slot) const {
    return slot >= 1 && slot <= kSlotCount && excluded[static_cast<std::size_t>(slot)];
  }
};

// Walks slots 1..200 of <home>CONFER.CFG, which is only ever read. The file
// is opened and closed around each slot visited, never held open while
// listings are rewritten. A CONFER.CFG that cannot be opened passes every
// slot over; slots beyond its end are not in use.
void annotateListings(StageContext& context, CountStore& store, std::string_view homeDirectory,
                      const ExclusionTable& exclusions);

}  // namespace dtw
