#include "storetools/store_tools.h"

#include "storetools/node_reset.h"
#include "storetools/store_edits.h"
#include "storetools/store_listing.h"
#include "storetools/store_rebuild.h"

namespace dtw {

void runStoreTool(Platform& host, StageContext& context, const StoreToolRequest& request,
                  std::string_view homeDirectory,
                  const std::array<bool, kSlotCount + 1>& excluded) {
  Console& console = context.console;
  switch (request.tool) {
    case StoreTool::None:
      return;
    case StoreTool::List:
      listStore(host, console, request.csv);
      return;
    case StoreTool::Forget:
      forgetInStore(host, console, request.names, request.dryRun);
      return;
    case StoreTool::Rename:
      renameInStore(host, console, request.names[0], request.names[1], request.dryRun);
      return;
    case StoreTool::ResetNode:
      resetNodesInMarkerFile(host, console, request.nodes, request.dryRun);
      return;
    case StoreTool::RebuildStore:
      rebuildStore(host, context, homeDirectory, excluded, request.dryRun);
      return;
  }
}

}  // namespace dtw
