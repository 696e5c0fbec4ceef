// The command line: what it asks of the run, or how the program ends
// before it looks at any file (the help, the version, a usage mistake).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storetools/store_tools.h"

namespace dtw {

// Exit code of a command line with an unknown option: nothing was run.
inline constexpr int kUnknownOptionExitCode = 1;

// What the run is asked to do.
struct RunOptions {
  bool newStore = false;  // --new-store
  bool dryRun = false;    // -n, --dry-run
  bool diff = false;      // --diff, with a dry run
  // The plain arguments: the slots the run leaves alone, or what a store
  // tool takes (--rebuild-store's slots left out; --forget's names are in
  // tool.names as well).
  std::vector<std::string> slots;
  StoreToolRequest tool;  // StoreTool::None: the run itself
};

// How the command line ends the program before it looks at any file.
struct CommandLineExit {
  int code = 0;
  std::string stdoutText;  // the help or the version, for code 0
  std::string mistake;     // a usage mistake, one line for stderr, for code 1
};

struct CommandLine {
  RunOptions options;
  std::optional<CommandLineExit> exit;  // set: the program ends here
};

// Reads the host's arguments as DOS splits them. The first option that
// ends the program decides (the help, the version, a mistake), so that a
// mistyped "--HELP" run in the wrong folder makes no files there; once
// every argument is read, the options that go together are checked.
CommandLine parseCommandLine(const std::vector<std::string>& hostArguments);

// An argument that looks like an option: "-" or "/" and a letter (DOS
// style: "/n" is no slot number), or "--" and anything ("--" alone too).
// "-1" and "-$1F" are numbers; "/?" is the help.
bool isOption(const std::string& argument);

}  // namespace dtw
