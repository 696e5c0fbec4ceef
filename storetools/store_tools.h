// The store tools: options of the program that show or change the count
// store DW-FILE.DAT or the markers DW-LAST.DAT in the sysop's hands, each
// doing that alone (no count, no listing written, no bulletin, no screen).
// The run takes the board's locks, as for a night, and for the tools that
// change the store completes a commit a stop left in the journal before it
// hands over; each tool changes a file only by writing it whole anew
// beside the old one and renaming it over it. A dry run says what the tool
// would change and writes nothing: it hands the tool the dry run's
// platform, on which the tool makes its change as it would on the host,
// so that what the host would refuse (a folder the user cannot write, a
// full disk) stops the dry run where it stops the tool; dryRun only words
// what the tool says.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/stage_context.h"
#include "formats/confer_cfg.h"
#include "platform/platform.h"

namespace dtw {

enum class StoreTool { None, List, Forget, Rename, ResetNode, RebuildStore };

struct StoreToolRequest {
  StoreTool tool = StoreTool::None;
  std::string option;  // as given on the command line, for its messages
  bool csv = false;    // --list as CSV
  bool dryRun = false;
  std::vector<std::string> names;  // --forget's names; --rename's OLD and NEW
  std::vector<int> nodes;          // --reset-node's, in the order given
};

// Whether the tool works on the store as a run left it: a commit a stop
// interrupted is completed first (--list only reads, and says so instead;
// --rebuild-store has no store the journal's images belong to).
inline bool recoversJournalFirst(StoreTool tool) {
  return tool == StoreTool::Forget || tool == StoreTool::Rename || tool == StoreTool::ResetNode;
}

// Runs the tool on the working directory's store, the locks taken.
// excluded: the slots the command line excludes (--rebuild-store's walk).
void runStoreTool(StageContext& context, const StoreToolRequest& request,
                  std::string_view homeDirectory, const std::array<bool, kSlotCount + 1>& excluded);

}  // namespace dtw
