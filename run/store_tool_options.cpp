/*
 * Turns the store tools' part of the command line into a StoreToolRequest, in two steps. The first
 * is called argument by argument: it sets the tool, reads the values behind it and moves i onto
 * the last of them, or returns false for an argument that is not its own. The second, called once
 * the whole line is read, settles what depends on the other arguments. Both report a mistake as
 * text, so the caller has to look at that text even when the first returns true.
 */
#include "run/store_tool_options.h"

#include "storetools/store_edits.h"

namespace dtw {
namespace {

StoreTool toolOf(const std::string& argument) {
  if (argument == "-l" || argument == "--list") return StoreTool::List;
  if (argument == "--forget") return StoreTool::Forget;
  if (argument == "--rename") return StoreTool::Rename;
  if (argument == "--reset-node") return StoreTool::ResetNode;
  if (argument == "--rebuild-store") return StoreTool::RebuildStore;
  return StoreTool::None;
}

}  // namespace

bool takeStoreToolOption(const std::vector<std::string>& arguments, std::size_t& i,
                         StoreToolRequest& request, std::string& mistake) {
  const std::string& argument = arguments[i];
  if (argument == "--csv") {
    request.csv = true;
    return true;
  }
  StoreTool tool = toolOf(argument);
  if (tool == StoreTool::None) return false;
  if (request.tool != StoreTool::None && request.tool != tool) {
    mistake = request.option + " and " + argument + " are two store tools: give one at a time";
    return true;
  }
  // --reset-node may come again, each time adding one node to the list; a node given twice is kept
  // twice.
  if (request.tool == tool && tool != StoreTool::ResetNode) {
    mistake = argument + " is given twice";
    return true;
  }
  request.tool = tool;
  request.option = argument;
  // Counts the arguments after this one: for --rename OLD NEW with i at 0, 3 - 0 - 1 = 2.
  const std::size_t left = arguments.size() - i - 1;
  if (tool == StoreTool::Rename) {
    if (left < 2) {
      mistake = "--rename takes two names: --rename OLD NEW";
      return true;
    }
    request.names = {arguments[i + 1], arguments[i + 2]};
    i += 2;
    if (!isDownloadName(request.names[1])) {
      mistake = "'" + request.names[1] +
                "' is no file name a download could give (1 to 12 characters, no blank, no "
                "control character)";
    }
  }
  if (tool == StoreTool::ResetNode) {
    if (left < 1) {
      mistake = "--reset-node takes a node number 0-9: --reset-node N";
      return true;
    }
    const std::string& node = arguments[++i];
    if (node.size() != 1 || node[0] < '0' || node[0] > '9') {
      mistake = "'" + node + "' is not a node number 0-9";
      return true;
    }
    request.nodes.push_back(node[0] - '0');
  }
  return true;
}

std::string finishStoreToolRequest(StoreToolRequest& request,
                                   const std::vector<std::string>& plainArguments, bool dryRun,
                                   bool diff) {
  request.dryRun = dryRun;
  // This stands before the return for no tool, so that --csv alone is refused too, and it lets
  // --csv come before --list.
  if (request.csv && request.tool != StoreTool::List) {
    return "--csv goes with --list: 'downtallywarden --list --csv'";
  }
  if (request.tool == StoreTool::None) return {};
  if (diff)
    return "--diff shows the listings a run's dry run would change; not with " + request.option;
  if (request.tool == StoreTool::Forget) {
    if (plainArguments.empty()) return "--forget takes the names to forget: --forget NAME...";
    request.names = plainArguments;
    return {};
  }
  if (request.tool != StoreTool::RebuildStore && !plainArguments.empty()) {
    return "'" + plainArguments.front() + "' means nothing to " + request.option;
  }
  return {};
}

}  // namespace dtw
