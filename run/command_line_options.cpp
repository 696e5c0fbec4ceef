/*
 * Turns the argument list into a CommandLine: either the options of a run or a store tool, or an
 * exit with its code and text. parseCommandLine walks the arguments once through takeArgument,
 * which sorts each into a flag, a store tool with its values, a mistake or a plain argument.
 * Functions that take values move the shared index i past them. Rules that depend on several
 * options wait until the last argument is read, so flags and tools may come in any order. Helpers
 * hand back a mistake as text, and an empty text means none.
 */
#include "run/command_line_options.h"

#include "dos/command_line.h"
#include "screen/screen_layout.h"
#include "storetools/store_edits.h"

namespace dtw {
namespace {

constexpr const char* kUsage =
    "Usage: downtallywarden [-n [--diff]] [--new-store] [SLOT...]\n"
    "       downtallywarden [-n] STORE-TOOL\n"
    "\n"
    "Counts the downloads in the board's node logs (udlog0.txt .. udlog9.txt),\n"
    "writes each downloaded file's count under its entry in the file listings\n"
    "of CONFER.CFG, and writes the top-20 bulletin TOPDOWNS.ASC.\n"
    "\n"
    "  SLOT           a conference slot (1-200) whose listings are left alone\n"
    "  -n, --dry-run  do the whole run but write nothing (only the lock files\n"
    "                 are made), then report what the run would do\n"
    "  --diff         with --dry-run: a unified diff of each listing that\n"
    "                 would change\n"
    "  --new-store    start a new store in the current directory all the same:\n"
    "                 where its DW-FILE.DAT is lost (DW-LAST.DAT is there),\n"
    "                 or where the home directory (BOARDROOT) is another one\n"
    "                 that has DW-FILE.DAT\n"
    "  -h, --help     this text\n"
    "  --version      the program's name and version\n"
    "\n"
    "Store tools, one at a time, under the board's lock, with no screen; with\n"
    "-n each says what it would change and writes nothing:\n"
    "  -l, --list     every record of DW-FILE.DAT in the bulletin's order:\n"
    "                 rank, downloads, name, conference\n"
    "  --csv          with --list: as CSV, with a header row\n"
    "  --forget NAME...\n"
    "                 removes the records of these file names\n"
    "  --rename OLD NEW\n"
    "                 the record of OLD takes the name NEW (merged with NEW's\n"
    "                 record when it has one)\n"
    "  --reset-node N empties node N's (0-9) record in DW-LAST.DAT: its log is\n"
    "                 counted from its start on the next run (repeatable)\n"
    "  --rebuild-store [SLOT...]\n"
    "                 a lost DW-FILE.DAT made again from the count lines of\n"
    "                 the listings (the slots given left out)\n"
    "\n"
    "Environment:\n"
    "  BOARDROOT      the board's home directory (logs and CONFER.CFG)\n"
    "  DOSDRIVE_X     the host directory that DOS drive X: stands for\n"
    "\n"
    "DW-FILE.DAT, DW-LAST.DAT, DW-FILE.JNL (during a commit) and TOPDOWNS.ASC\n"
    "are kept in the current directory.\n"
    "\n"
    "Files, exit codes and nightly runs: the manual page downtallywarden(1)\n"
    "or the README.\n";

// isOption does not match "/?", as a question mark is no letter, so without this test it would be
// taken for a slot.
bool isHelp(const std::string& argument) {
  return argument == "-h" || argument == "--help" || argument == "/?";
}

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

CommandLineExit usageMistake(std::string mistake) {
  return {kUnknownOptionExitCode, {}, std::move(mistake)};
}

StoreTool toolOf(const std::string& argument) {
  if (argument == "-l" || argument == "--list") return StoreTool::List;
  if (argument == "--forget") return StoreTool::Forget;
  if (argument == "--rename") return StoreTool::Rename;
  if (argument == "--reset-node") return StoreTool::ResetNode;
  if (argument == "--rebuild-store") return StoreTool::RebuildStore;
  return StoreTool::None;
}

// --rename's OLD and NEW, after it. Returns the mistake, or "".
std::string takeRenameNames(const std::vector<std::string>& arguments, std::size_t& i,
                            StoreToolRequest& request) {
  // Counts the arguments after the option; i is below the size, so the unsigned subtraction cannot
  // wrap. With 4 arguments and --rename at index 1, 4 - 1 - 1 = 2 are left, just enough.
  if (arguments.size() - i - 1 < 2) return "--rename takes two names: --rename OLD NEW";
  // Both are taken whatever they look like, so '--rename --help B' has --help as OLD. Only NEW is
  // tested as a download name.
  request.names = {arguments[i + 1], arguments[i + 2]};
  i += 2;
  if (isDownloadName(request.names[1])) return {};
  return "'" + request.names[1] +
         "' is no file name a download could give (1 to 12 characters, no blank, no control "
         "character)";
}

// --reset-node's node number, after it. Returns the mistake, or "".
std::string takeResetNode(const std::vector<std::string>& arguments, std::size_t& i,
                          StoreToolRequest& request) {
  if (arguments.size() - i - 1 < 1) return "--reset-node takes a node number 0-9: --reset-node N";
  const std::string& node = arguments[++i];
  if (node.size() != 1 || node[0] < '0' || node[0] > '9') {
    return "'" + node + "' is not a node number 0-9";
  }
  // Appended, so '--reset-node 3 --reset-node 7' leaves 3 and 7 in that order; a node given twice
  // is listed twice.
  request.nodes.push_back(node[0] - '0');
  return {};
}

// Takes arguments[i] when it is a store tool's option, with the values it
// takes after it (i is left on the last one taken). Returns whether it
// was one; a mistake is set in `mistake`.
bool takeStoreToolOption(const std::vector<std::string>& arguments, std::size_t& i,
                         StoreToolRequest& request, std::string& mistake) {
  const std::string& argument = arguments[i];
  // Accepted before or after --list; finishStoreToolRequest checks later that the two go together.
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
  // Only --reset-node may come again, adding one node each time. Since -l and --list are the same
  // tool, giving both is a repeat too.
  if (request.tool == tool && tool != StoreTool::ResetNode) {
    mistake = argument + " is given twice";
    return true;
  }
  request.tool = tool;
  // Kept as typed, so a later message names -l when the user wrote -l.
  request.option = argument;
  if (tool == StoreTool::Rename) mistake = takeRenameNames(arguments, i, request);
  if (tool == StoreTool::ResetNode) mistake = takeResetNode(arguments, i, request);
  return true;
}

// Once every argument is taken: the plain arguments as the tool takes
// them (--forget's names; --rebuild-store keeps them as the slots it
// excludes, the others take none), the dry run, and the options that go
// with no tool. Returns the mistake, or "".
std::string finishStoreToolRequest(StoreToolRequest& request,
                                   const std::vector<std::string>& plainArguments, bool dryRun,
                                   bool diff) {
  // Copied only now because -n may stand after the tool's option.
  request.dryRun = dryRun;
  // Comes before the None test, so that --csv without a tool is a mistake as well.
  if (request.csv && request.tool != StoreTool::List) {
    return "--csv goes with --list: 'downtallywarden --list --csv'";
  }
  if (request.tool == StoreTool::None) return {};
  if (diff)
    return "--diff shows the listings a run's dry run would change; not with " + request.option;
  if (request.tool == StoreTool::Forget) {
    if (plainArguments.empty()) return "--forget takes the names to forget: --forget NAME...";
    // The names were gathered as plain arguments, so '--forget A B' and 'A --forget B' both give A
    // and B.
    request.names = plainArguments;
    return {};
  }
  if (request.tool != StoreTool::RebuildStore && !plainArguments.empty()) {
    return "'" + plainArguments.front() + "' means nothing to " + request.option;
  }
  return {};
}

// Takes arguments[i] (and the values that go with it); an argument that
// ends the program sets line.exit.
void takeArgument(const std::vector<std::string>& arguments, std::size_t& i, CommandLine& line) {
  const std::string& argument = arguments[i];
  RunOptions& options = line.options;
  // The order of the tests matters: isOption matches known options too, so it has to come after
  // them, and what is left is plain.
  if (argument == "--new-store") {
    options.newStore = true;
  } else if (isHelp(argument)) {
    line.exit = CommandLineExit{0, kUsage, {}};
  } else if (argument == "--version") {
    line.exit = CommandLineExit{0, std::string(kTitle + 1) + "\n", {}};
  } else if (argument == "-n" || argument == "--dry-run") {
    options.dryRun = true;
  } else if (argument == "--diff") {
    options.diff = true;
  } else if (std::string mistake; takeStoreToolOption(arguments, i, options.tool, mistake)) {
    if (!mistake.empty()) line.exit = usageMistake(mistake);
  } else if (isOption(argument)) {
    line.exit = usageMistake("unknown option '" + argument +
                             "'; 'downtallywarden --help' lists the options");
  } else {
    // Numbers such as -1 also arrive here, since isOption wants a letter after a single dash; the
    // value is not checked.
    options.slots.push_back(argument);
  }
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& hostArguments) {
  std::vector<std::string> arguments = splitDosArguments(hostArguments);
  CommandLine line;
  RunOptions& options = line.options;
  // takeArgument may move i over values, and ++i then steps past the last: '--rename A B 5' goes
  // from 0 to 2 to 3, where 5 is a plain argument. The loop ends at the first exit, so '--version
  // --bogus' gives the version and the reverse order a mistake.
  for (std::size_t i = 0; i < arguments.size() && !line.exit; ++i) takeArgument(arguments, i, line);
  if (line.exit) return line;
  std::string mistake =
      finishStoreToolRequest(options.tool, options.slots, options.dryRun, options.diff);
  if (!mistake.empty()) {
    // A store tool with --diff was refused above, so this concerns the run itself.
    line.exit = usageMistake(mistake);
  } else if (options.tool.tool == StoreTool::None && options.diff && !options.dryRun) {
    line.exit = usageMistake(
        "--diff shows what a dry run would change: 'downtallywarden --dry-run --diff'");
  }
  return line;
}

// The size test guards argument[1], so an empty argument or a lone dash or slash is simply no
// option.
bool isOption(const std::string& argument) {
  return argument.starts_with("--") ||
         (argument.size() >= 2 && (argument[0] == '-' || argument[0] == '/') &&
          isLetter(argument[1]));
}

}  // namespace dtw
