/*
 * Hands a parsed request to the one store tool it names, passing on just the parts of the request
 * that tool uses. With StoreTool::None it returns without doing anything.
 */
#include "storetools/store_tools.h"

#include "storetools/node_reset.h"
#include "storetools/store_edits.h"
#include "storetools/store_listing.h"
#include "storetools/store_rebuild.h"

namespace dtw {

void runStoreTool(StageContext& context, const StoreToolRequest& request,
                  std::string_view homeDirectory,
                  const std::array<bool, kSlotCount + 1>& excluded) {
  switch (request.tool) {
    case StoreTool::None:
      return;
    case StoreTool::List:
      listStore(context, request.csv);
      return;
    case StoreTool::Forget:
      forgetInStore(context, request.names, request.dryRun);
      return;
    case StoreTool::Rename:
      // The request must hold at least two names here, the old one first; they are indexed without
      // a check.
      renameInStore(context, request.names[0], request.names[1], request.dryRun);
      return;
    case StoreTool::ResetNode:
      resetNodesInMarkerFile(context, request.nodes, request.dryRun);
      return;
    case StoreTool::RebuildStore:
      // Only a rebuild walks the conference slots, so only it needs the home directory and the
      // excluded slots.
      rebuildStore(context, homeDirectory, excluded, request.dryRun);
      return;
  }
}

}  // namespace dtw
