// The top-20 bulletin TOPDOWNS.ASC: the store's most downloaded files in two
// columns of ten places under a box-drawn heading, and a summary line. The
// nodes may show the bulletin to a caller at any moment, so it is written
// whole to TOPDOWNS.NEW and only then put in the place of TOPDOWNS.ASC.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/run_recorder.h"
#include "fileio/stage_context.h"
#include "store/count_store.h"

namespace dtw {

inline constexpr int kTopPlaces = 20;
inline constexpr int kTopRows = kTopPlaces / 2;

struct TopPlace {
  std::string name;  // at most 12, as the store holds names; empty: no file
  std::int16_t downloads = 0;
};

struct TopTable {
  std::array<TopPlace, kTopPlaces> places{};
  // Sum over every record read, placed or not. Wraps as 32-bit arithmetic
  // does; only a store of more than 65536 full records could get there.
  std::int32_t totalDownloads = 0;
};

// Adds one record, taken in store order. A record enters before the first
// place with fewer downloads, so among equal counts the earlier record ranks
// higher; records with 0 or fewer downloads never enter.
void rankRecord(TopTable& table, std::string_view name, std::int16_t downloads);

// The bulletin's bytes: code page 437, every line ending in CR LF.
std::string bulletinText(const TopTable& table, std::int32_t filesCounted);

// Ranks the store's records and writes TOPDOWNS.ASC in the current
// directory. Any failure stops the run; the old bulletin then stays whole
// and TOPDOWNS.NEW is left behind. The file it replaces is told to
// recorder: the bulletin's name once the stage is reached, then the file a
// link leads to, before it is written.
void writeBulletin(StageContext& context, const CountStore& store, std::int32_t filesCounted,
                   RunRecorder& recorder = noRecord());

}  // namespace dtw
