// --reset-node: a node's record in DW-LAST.DAT emptied, so that the next
// run counts that node's log from its start (a log the sysop replaced on
// purpose). The other records keep every byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fileio/stage_context.h"
#include "platform/platform.h"

namespace dtw {

// Empties the records of nodes in the marker file's bytes; returns each
// node's marker as it stood, in the order of nodes (a node given twice is
// emptied once, and reported once).
std::vector<std::string> resetNodes(std::vector<std::uint8_t>& markers, std::span<const int> nodes);

void resetNodesInMarkerFile(StageContext& context, std::span<const int> nodes, bool dryRun);

}  // namespace dtw
