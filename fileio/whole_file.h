// A small file of the run's own read whole: opened, measured, read and
// closed, each step stopping the run at its caller's site where it fails.
// A file that is not there is nothing, not a failure: the caller decides
// what its absence means.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "failure/failure_sites.h"
#include "fileio/stage_context.h"
#include "platform/platform.h"

namespace dtw {

// Where each step of one caller's whole read stops the run when it fails.
struct WholeReadSites {
  FailureSite open;
  FailureSite size;
  FailureSite read;
  FailureSite close;
};

// The file's bytes as they are now (fewer than its size only where another
// writer cut it meanwhile), or nothing when nothing is at the name.
std::optional<std::vector<std::uint8_t>> readWholeFile(StageContext& context, std::string_view name,
                                                       std::uint8_t dosMode,
                                                       const WholeReadSites& sites);

}  // namespace dtw
