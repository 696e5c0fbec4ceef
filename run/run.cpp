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
#include "run/board_lock.h"
#include "run/dry_run_report.h"
#include "screen/screen_layout.h"

namespace dtw {
namespace {

constexpr const char* kUsage =
    "Usage: downtallywarden [-n [--diff]] [--new-store] [SLOT...]\n"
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
    "  --new-store    start a new store in the current directory even though\n"
    "                 the home directory (BOARDROOT) is another one that has\n"
    "                 DW-FILE.DAT\n"
    "  -h, --help     this text\n"
    "  --version      the program's name and version\n"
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

// A home directory that is not there is no error of the run's own (the logs
// and CONFER.CFG are each passed over as missing), but the sysop must hear
// of it once, in words that name the cause, not at every file it holds.
// Returns whether the home directory is there.
bool checkHomeDirectory(Platform& host, Console& console, const std::string& homeDirectory) {
  if (homeDirectory.empty()) return true;
  HostStatus status = host.findDirectory(homeDirectory);
  if (status.ok()) return true;
  std::string message = "the home directory " + homeDirectory;
  if (!status.hostPath.empty() && status.hostPath != homeDirectory) {
    message.append(" (").append(status.hostPath).append(")");
  }
  message.append(" is not there");
  if (!status.hostText.empty()) message.append(": ").append(status.hostText);
  warn(console, message);
  return false;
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

// Everything of the run after its lock is taken and its title is drawn.
void runStages(Platform& host, Run& run, const std::vector<std::string>& arguments) {
  Console& console = run.context.console;
  bool homeThere = checkHomeDirectory(host, console, run.homeDirectory);
  bindStore(run.store, kStoreFileName);
  for (const std::string& argument : fillExclusions(run.exclusions, arguments)) {
    warn(console, "'" + argument + "' is not a conference slot number 1-200; ignored");
  }

  recoverJournal(host, console, run.store);
  bool anyLog = false;
  ScannedLogs scanned;
  for (int node = 0; node < kNodeCount; ++node) {
    anyLog = scanNode(host, run.context, run.store, run.homeDirectory, node, scanned) || anyLog;
  }
  // Logs looked for in the wrong place count nothing, night after night;
  // a home directory that is not there has been warned about already.
  if (!anyLog && homeThere) {
    warn(console, "no node log in the home directory " + host.hostPathOf(run.homeDirectory) +
                      " (udlog0.txt to udlog9.txt); nothing is counted");
  }

  // A board where nothing was ever downloaded has no store: it counts 0.
  run.filesCounted = countFiles(host, console, run.store);
  gotoXY(console, kStatusColumn, kFilesCountedRow);
  writeNumber(console, run.filesCounted);
  writeText(console, " Files counted.");

  annotateListings(host, run.context, run.store, run.homeDirectory, run.exclusions);
  writeBulletin(host, console, run.store, run.filesCounted);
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

bool isOption(const std::string& argument) {
  return argument.starts_with("--") ||
         (argument.size() >= 2 && argument[0] == '-' && isLetter(argument[1]));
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
  for (const std::string& argument : arguments) {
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
    if (isOption(argument)) {
      notice(console,
             "unknown option '" + argument + "'; 'downtallywarden --help' lists the options");
      exitVia(host, kUnknownOptionExitCode);
    }
    slots.push_back(argument);
  }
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
    if (!newStore) checkWorkingDirectory(board, console, run->homeDirectory);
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
