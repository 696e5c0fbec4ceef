// The host files of the logs the run has scanned, by node: what the scan of
// one node (node_scan.h) and its parts (node_scan_parts.h) both keep.
#pragma once

#include <array>
#include <optional>

#include "formats/marker_file.h"
#include "platform/platform.h"

namespace dtw {

// A node log that is the same file as an earlier node's (a symbolic or
// hard link the sysop made for nodes that share a log) is passed over, or
// its every download would be counted once per name.
struct ScannedLogs {
  std::array<std::optional<FileIdentity>, kNodeCount> files;
};

}  // namespace dtw
