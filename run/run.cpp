#include "run/run.h"

#include <memory>

#include "bulletin/bulletin.h"
#include "context/screen_layout.h"
#include "counting/commit_journal.h"
#include "counting/node_scan.h"
#include "dos/command_line.h"
#include "dos/number_reading.h"
#include "formats/marker_file.h"
#include "listing/conference_slots.h"

namespace dtw {
namespace {

constexpr const char* kUsage =
    "Usage: downtallywarden [SLOT...]\n"
    "\n"
    "Counts the downloads in the board's node logs (udlog0.txt .. udlog9.txt),\n"
    "writes each downloaded file's count under its entry in the file listings\n"
    "of CONFER.CFG, and writes the top-20 bulletin TOPDOWNS.ASC.\n"
    "\n"
    "  SLOT        a conference slot (1-200) whose listings are left alone\n"
    "  -h, --help  this text\n"
    "  --version   the program's name and version\n"
    "\n"
    "Environment:\n"
    "  BOARDROOT   the board's home directory (logs and CONFER.CFG)\n"
    "  DOSDRIVE_X  the host directory that DOS drive X: stands for\n"
    "\n"
    "DW-FILE.DAT, DW-LAST.DAT, DW-FILE.JNL (during a commit) and TOPDOWNS.ASC\n"
    "are kept in the current directory.\n"
    "\n"
    "Files, exit codes and nightly runs: the manual page downtallywarden(1)\n"
    "or the README.\n";

bool isHelp(const std::string& argument) {
  return argument == "-h" || argument == "--help" || argument == "/?";
}

}  // namespace

std::string homeDirectoryFrom(std::string boardRoot) {
  if (!boardRoot.empty() && boardRoot.back() != '\\' && boardRoot.back() != '/') {
    boardRoot.push_back('\\');
  }
  return boardRoot;
}

std::vector<std::string> fillExclusions(ExclusionTable& table,
                                        const std::vector<std::string>& arguments) {
  table.excluded.fill(false);
  std::vector<std::string> ignored;
  for (const std::string& argument : arguments) {
    int slot = readNumberLow8(argument);
    if (slot >= 1 && slot <= kSlotCount) {
      table.excluded[static_cast<std::size_t>(slot)] = true;
    } else {
      ignored.push_back(argument);
    }
  }
  return ignored;
}

void runMain(Platform& host, const std::vector<std::string>& hostArguments) {
  std::vector<std::string> arguments = splitDosArguments(hostArguments);
  for (const std::string& argument : arguments) {
    if (isHelp(argument)) {
      host.writeStdout(kUsage);
      exitVia(host, 0);
    }
    if (argument == "--version") {
      host.writeStdout(std::string(kTitle + 1) + "\n");
      exitVia(host, 0);
    }
  }

  // 20 KB of buffers: kept off the stack.
  auto run = std::make_unique<Run>();
  Console& console = run->context.console;
  openConsole(console, host);

  clearScreen(console);
  writeText(console, kTitle);
  endLine(console);
  writeText(console, std::string(kRuleWidth, '-'));
  endLine(console);
  endLine(console);

  run->homeDirectory = homeDirectoryFrom(host.environment("BOARDROOT"));
  bindStore(run->store, "DW-FILE.DAT");
  for (const std::string& argument : fillExclusions(run->exclusions, arguments)) {
    warn(console, "'" + argument + "' is not a conference slot number 1-200; ignored");
  }

  recoverJournal(console, run->store);
  for (int node = 0; node < kNodeCount; ++node) {
    scanNode(run->context, run->store, run->homeDirectory, node);
  }

  // A board where nothing was ever downloaded has no store: it counts 0.
  run->filesCounted = countFiles(console, run->store);
  gotoXY(console, kStatusColumn, kFilesCountedRow);
  writeNumber(console, run->filesCounted);
  writeText(console, " Files counted.");

  annotateListings(run->context, run->store, run->homeDirectory, run->exclusions);
  writeBulletin(console, run->store, run->filesCounted);

  endRun(console, 0);
}

}  // namespace dtw
