#include "run/run.h"

#include <memory>
#include <new>
#include <optional>

#include "bulletin/bulletin.h"
#include "counting/commit_journal.h"
#include "counting/node_scan.h"
#include "dos/command_line.h"
#include "dos/number_reading.h"
#include "failure/checked_operation.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "listing/conference_slots.h"
#include "platform/dry_run_platform.h"
#include "recordfiles/marker_file_io.h"
#include "run/board_lock.h"
#include "run/dry_run_report.h"
#include "run/store_tool_options.h"
#include "screen/screen_layout.h"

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

bool isHelp(const std::string& argument) {
  return argument == "-h" || argument == "--help" || argument == "/?";
}

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The screen's first rows: the title and its rule.
void drawTitle(Console& console) {
  clearScreen(console);
  writeText(console, kTitle);
  endLine(console);
  writeText(console, std::string(kRuleWidth, '-'));
  endLine(console);
  endLine(console);
}

// A home directory that is not there (BOARDROOT mistyped, a drive variable
// that names another folder, a mount not there at night) leaves the run no
// log and no CONFER.CFG to read: a run that went on would count nothing and
// end as if all were well. It stops, code 3, before it locks anything.
void checkHomeDirectory(Platform& host, Console& console, const std::string& homeDirectory) {
  if (homeDirectory.empty()) return;
  HostStatus status = host.findDirectory(homeDirectory);
  if (status.ok()) return;
  status.code = dos::kPathNotFound;
  if (status.hostText.empty()) status.hostText = "not there";
  status.hostText.append("; BOARDROOT names the board's home, where its logs and CONFER.CFG are");
  drawTitle(console);
  stopAt(console, site::kHomeMissing, homeDirectory, status);
}

// Whether a name may stand for a file: only a name the host finds nothing
// at is taken as missing.
bool mayBeThere(Platform& host, const std::string& name) {
  int code = host.identifyName(name).status.code;
  return code != dos::kFileNotFound && code != dos::kPathNotFound;
}

// The store lives in the working directory. Started from another directory
// than the board's (a cron line without its cd), a run would make a new,
// empty store there and write the lower counts of today's logs into every
// listing. A working directory with neither store file, while the home
// directory is another one that has a store, is taken for that mistake: the
// run stops before it locks or writes anything. A look that cannot tell
// lets the run go on as it always has.
void checkWorkingDirectory(Platform& host, Console& console, const std::string& homeDirectory) {
  if (homeDirectory.empty()) return;
  if (mayBeThere(host, kStoreFileName) || mayBeThere(host, kMarkerFileName)) return;
  if (!host.identifyName(homeDirectory + kStoreFileName).status.ok()) return;
  IdentityResult here = host.identifyName(".");
  IdentityResult home = host.identifyName(homeDirectory);
  if (!here.status.ok() || !home.status.ok()) return;
  if (here.identity.device == home.identity.device && here.identity.inode == home.identity.inode) {
    return;
  }
  HostStatus why{dos::kFileNotFound,
                 {},
                 std::string("the board's store ") + kStoreFileName + " is in its home directory " +
                     host.hostPathOf(homeDirectory) +
                     "; run from there, or give --new-store to start a new store here"};
  drawTitle(console);
  stopAt(console, site::kWrongDirectory, host.hostPathOf("."), why);
}

// Whether the working directory is the home directory, as the host sees
// it (not merely another spelling of it); a look that cannot tell says so.
bool workingInHome(Platform& host, const std::string& homeDirectory) {
  if (homeDirectory.empty()) return true;
  IdentityResult here = host.identifyName(".");
  IdentityResult home = host.identifyName(homeDirectory);
  if (!here.status.ok() || !home.status.ok()) return true;
  return here.identity.device == home.identity.device && here.identity.inode == home.identity.inode;
}

// DW-FILE.DAT gone while DW-LAST.DAT says node logs were counted here: the
// store was kept here and is lost (erased, or a restore that left it out).
// A new, empty one would write tonight's small counts into every listing,
// and the listings are the last copy of the old ones: the run stops before
// it locks or writes anything, and says the ways on.
void checkStoreNotLost(Platform& host, Console& console) {
  if (host.identifyName(kStoreFileName).status.code != dos::kFileNotFound) return;
  if (!host.identifyName(kMarkerFileName).status.ok() || !markerFileRecordsACount(host)) return;
  HostStatus why{dos::kFileNotFound,
                 {},
                 std::string(kStoreFileName) + " is not there, while " + kMarkerFileName +
                     " says the node logs were counted here: restore " + kStoreFileName +
                     " from a backup, rebuild it from the listings with --rebuild-store, or "
                     "give --new-store to start a new store on purpose"};
  drawTitle(console);
  stopAt(console, site::kLostStore, host.hostPathOf("."), why);
}

// A first night's run outside the board's home (a cron line without its
// cd) starts its store where it stands: said once, so that it is seen the
// next morning, not after weeks of counts kept in the wrong place.
void warnOfFirstRunElsewhere(Platform& host, Console& console, const std::string& homeDirectory) {
  if (mayBeThere(host, kStoreFileName) || mayBeThere(host, kMarkerFileName)) return;
  if (workingInHome(host, homeDirectory)) return;
  warn(console, "starting a new store in " + host.hostPathOf(".") + "; the board's home is " +
                    host.hostPathOf(homeDirectory));
}

// Everything of the run after its lock is taken and its title is drawn.
void runStages(Platform& host, Run& run, const std::vector<std::string>& arguments) {
  Console& console = run.context.console;
  run.store.bind(kStoreFileName);
  for (const std::string& argument : fillExclusions(run.exclusions, arguments)) {
    warn(console, "'" + argument + "' is not a conference slot number 1-200; ignored");
  }

  recoverJournal(host, console, run.store);
  bool anyLog = false;
  ScannedLogs scanned;
  for (int node = 0; node < kNodeCount; ++node) {
    anyLog = scanNode(host, run.context, run.store, run.homeDirectory, node, scanned) || anyLog;
  }
  // Logs looked for in the wrong place count nothing, night after night.
  if (!anyLog) {
    warn(console, "no node log in the home directory " + host.hostPathOf(run.homeDirectory) +
                      " (udlog0.txt to udlog9.txt); nothing is counted");
  }

  // A board where nothing was ever downloaded has no store: it counts 0.
  run.filesCounted = run.store.countFiles(host, console);
  gotoXY(console, kStatusColumn, kFilesCountedRow);
  writeNumber(console, run.filesCounted);
  writeText(console, " Files counted.");

  annotateListings(host, run.context, run.store, run.homeDirectory, run.exclusions);
  writeBulletin(host, console, run.store, run.filesCounted);
}

// A store tool in place of the run's stages: the same working directory
// check and locks, no screen. A dry run works on the overlay, so that the
// journal's recovery too stays in memory; the tool says what it would do.
[[noreturn]] void runStoreToolMain(Platform& host, Run& run, const StoreToolRequest& tool,
                                   const std::vector<std::string>& slots, bool newStore) {
  Console& console = run.context.console;
  console.screenless = true;
  console.terminal = false;
  std::optional<DryRunPlatform> kept;
  if (tool.dryRun) {
    kept.emplace(host);
    openConsole(console, *kept);
    console.terminal = false;
  }
  Platform& board = kept ? static_cast<Platform&>(*kept) : host;
  try {
    run.homeDirectory = homeDirectoryFrom(host.environment("BOARDROOT"));
    if (!newStore) checkWorkingDirectory(board, console, run.homeDirectory);
    BoardLock lock = takeBoardLocks(board, console, run.homeDirectory);
    checkBreak(console);
    check(console, site::kBoardLock, lock.name, lock.status);
    run.store.bind(kStoreFileName);
    if (recoversJournalFirst(tool.tool)) recoverJournal(board, console, run.store);
    if (tool.tool == StoreTool::RebuildStore) {
      for (const std::string& argument : fillExclusions(run.exclusions, slots)) {
        warn(console, "'" + argument + "' is not a conference slot number 1-200; ignored");
      }
    }
    runStoreTool(board, run.context, tool, run.homeDirectory, run.exclusions.excluded);
  } catch (const std::bad_alloc&) {
    stopAt(console, site::kOutOfMemory, "memory for the run",
           HostStatus{dos::kNotEnoughMemory, {}, "not enough memory"});
  }
  endRun(console, 0);
}

}  // namespace

std::string homeDirectoryFrom(std::string boardRoot) {
  if (!boardRoot.empty() && boardRoot.back() != '\\' && boardRoot.back() != '/') {
    // A host path given as the home (/srv/bbs) keeps its own separator:
    // the names made from it appear in messages beside host paths.
    bool slashesOnly =
        boardRoot.find('/') != std::string::npos && boardRoot.find('\\') == std::string::npos;
    boardRoot.push_back(slashesOnly ? '/' : '\\');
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

bool isOption(const std::string& argument) {
  return argument.starts_with("--") ||
         (argument.size() >= 2 && (argument[0] == '-' || argument[0] == '/') &&
          isLetter(argument[1]));
}

void runMain(Platform& host, const std::vector<std::string>& hostArguments) {
  std::vector<std::string> arguments = splitDosArguments(hostArguments);
  // 20 KB of buffers: kept off the stack. The console writes nothing yet.
  auto run = std::make_unique<Run>();
  Console& console = run->context.console;
  openConsole(console, host);

  // The first option decides; an unknown one runs nothing, so that a
  // mistyped "--HELP" run in the wrong folder makes no files there.
  bool newStore = false;
  bool dryRun = false;
  bool diff = false;
  std::vector<std::string> slots;
  StoreToolRequest tool;
  std::string mistake;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--new-store") {
      newStore = true;
      continue;
    }
    if (isHelp(argument)) {
      host.writeStdout(kUsage);
      exitVia(host, 0);
    }
    if (argument == "--version") {
      host.writeStdout(std::string(kTitle + 1) + "\n");
      exitVia(host, 0);
    }
    if (argument == "-n" || argument == "--dry-run") {
      dryRun = true;
      continue;
    }
    if (argument == "--diff") {
      diff = true;
      continue;
    }
    if (takeStoreToolOption(arguments, i, tool, mistake)) {
      if (!mistake.empty()) {
        notice(console, mistake);
        exitVia(host, kUnknownOptionExitCode);
      }
      continue;
    }
    if (isOption(argument)) {
      notice(console,
             "unknown option '" + argument + "'; 'downtallywarden --help' lists the options");
      exitVia(host, kUnknownOptionExitCode);
    }
    slots.push_back(argument);
  }
  mistake = finishStoreToolRequest(tool, slots, dryRun, diff);
  if (!mistake.empty()) {
    notice(console, mistake);
    exitVia(host, kUnknownOptionExitCode);
  }
  if (tool.tool != StoreTool::None) runStoreToolMain(host, *run, tool, slots, newStore);
  if (diff && !dryRun) {
    notice(console, "--diff shows what a dry run would change: 'downtallywarden --dry-run --diff'");
    exitVia(host, kUnknownOptionExitCode);
  }

  // A dry run is the run itself on a platform that keeps every change in
  // memory; its report comes at whatever end the run comes to.
  std::optional<DryRunPlatform> kept;
  if (dryRun) {
    kept.emplace(host);
    openConsole(console, *kept);
    console.report = &run->report;
    kept->onExit([&run, &kept, &host, diff](int code) {
      if (run->report.broken) return;
      DryRunView view{&*kept, &host, run->homeDirectory, diff,
                      [&host](std::string_view piece) { host.writeStdout(piece); }};
      try {
        host.writeStdout(dryRunReport(view, run->report, code));
      } catch (const std::bad_alloc&) {
        // What the report had made is let go by now: the stop's few lines
        // fit. The run's own stop, if it had one, was written before.
        stopAt(run->context.console, site::kOutOfMemory, "memory for the dry run's report",
               HostStatus{dos::kNotEnoughMemory, {}, "not enough memory"});
      }
    });
  }

  // What the run works on: the dry run's overlay, or the host itself.
  Platform& board = kept ? static_cast<Platform&>(*kept) : host;

  // Memory that runs out is the one failure no operation reports: wherever
  // it happens, it ends here, in the report like every other stop.
  try {
    run->homeDirectory = homeDirectoryFrom(host.environment("BOARDROOT"));
    checkHomeDirectory(board, console, run->homeDirectory);
    if (!newStore) {
      checkWorkingDirectory(board, console, run->homeDirectory);
      checkStoreNotLost(board, console);
      warnOfFirstRunElsewhere(board, console, run->homeDirectory);
    }
    // Before the screen is drawn: on a terminal the notice of a wait for
    // another run is seen at once, not held back with the warnings.
    BoardLock lock = takeBoardLocks(board, console, run->homeDirectory);
    drawTitle(console);  // a break during a wait stops the run here
    check(console, site::kBoardLock, lock.name, lock.status);
    runStages(board, *run, slots);
    // Inside too: the last screen and a dry run's report are made here.
    endRun(console, 0);
  } catch (const std::bad_alloc&) {
    stopAt(console, site::kOutOfMemory, "memory for the run",
           HostStatus{dos::kNotEnoughMemory, {}, "not enough memory"});
  }
}

}  // namespace dtw
