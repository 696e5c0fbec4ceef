// What tests ask of the count store beyond what the run does: a count
// committed at once, the exact lookup, and a walk that loads the store,
// each through the files and the console the store was bound to.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "store/count_store.h"

namespace dtw::testing {

// Counts one download of name and commits it.
void recordDownload(CountStore& store, std::string_view name, std::uint8_t conference);

// Writes everything counted since the last commit in one write, as a
// node's commit does without its journal and marker.
void commitCounts(CountStore& store);

// The downloads of the first record named exactly `name`, or 0. A missing
// store holds none.
std::int16_t lookupDownloads(CountStore& store, std::string_view name);

// Hands every record to visit, in file order, loading the store first; a
// missing store has none.
void forEachRecord(CountStore& store, const std::function<void(const DownloadRecord&)>& visit);

}  // namespace dtw::testing
