#include "run/run.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "bulletin/bulletin.h"
#include "counting/commit_journal.h"
#include "counting/node_scan.h"
#include "dos/number_reading.h"
#include "failure/checked_operation.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "listing/conference_slots.h"
#include "platform/dry_run_platform.h"
#include "platform/status_words.h"
#include "recordfiles/marker_file_io.h"
#include "run/board_lock.h"
#include "run/command_line_options.h"
#include "run/dry_run_recorder.h"
#include "run/dry_run_report.h"
#include "screen/screen_layout.h"

namespace dtw {
namespace {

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
void checkHomeDirectory(StageContext& context, const std::string& homeDirectory) {
  if (homeDirectory.empty()) return;
  HostStatus status = context.files.findDirectory(homeDirectory);
  if (status.ok()) return;
  status.code = dos::kPathNotFound;
  if (status.hostText.empty()) status.hostText = "not there";
  status.hostText.append("; BOARDROOT names the board's home, where its logs and CONFER.CFG are");
  drawTitle(context.console);
  stopAt(context.console, site::kHomeMissing, homeDirectory, status);
}

// Whether a name may stand for a file: only a name the host finds nothing
// at is taken as missing.
bool mayBeThere(HostFiles& files, const std::string& name) {
  return !isNotThere(files.identifyName(name).status);
}

// The store lives in the working directory. Started from another directory
// than the board's (a cron line without its cd), a run would make a new,
// empty store there and write the lower counts of today's logs into every
// listing. A working directory with neither store file, while the home
// directory is another one that has a store, is taken for that mistake: the
// run stops before it locks or writes anything. A look that cannot tell
// lets the run go on as it always has.
void checkWorkingDirectory(StageContext& context, const std::string& homeDirectory) {
  if (homeDirectory.empty()) return;
  HostFiles& files = context.files;
  if (mayBeThere(files, kStoreFileName) || mayBeThere(files, kMarkerFileName)) return;
  if (!files.identifyName(homeDirectory + kStoreFileName).status.ok()) return;
  IdentityResult here = files.identifyName(".");
  IdentityResult home = files.identifyName(homeDirectory);
  if (!here.status.ok() || !home.status.ok()) return;
  if (here.identity.device == home.identity.device && here.identity.inode == home.identity.inode) {
    return;
  }
  HostStatus why{dos::kFileNotFound,
                 {},
                 std::string("the board's store ") + kStoreFileName + " is in its home directory " +
                     files.hostPathOf(homeDirectory) +
                     "; run from there, or give --new-store to start a new store here"};
  drawTitle(context.console);
  stopAt(context.console, site::kWrongDirectory, files.hostPathOf("."), why);
}

// Whether the working directory is the home directory, as the host sees
// it (not merely another spelling of it); a look that cannot tell says so.
bool workingInHome(HostFiles& files, const std::string& homeDirectory) {
  if (homeDirectory.empty()) return true;
  IdentityResult here = files.identifyName(".");
  IdentityResult home = files.identifyName(homeDirectory);
  if (!here.status.ok() || !home.status.ok()) return true;
  return here.identity.device == home.identity.device && here.identity.inode == home.identity.inode;
}

// DW-FILE.DAT gone while DW-LAST.DAT says node logs were counted here: the
// store was kept here and is lost (erased, or a restore that left it out).
// A new, empty one would write tonight's small counts into every listing,
// and the listings are the last copy of the old ones: the run stops before
// it locks or writes anything, and says the ways on.
void checkStoreNotLost(StageContext& context) {
  HostFiles& files = context.files;
  if (files.identifyName(kStoreFileName).status.code != dos::kFileNotFound) return;
  if (!files.identifyName(kMarkerFileName).status.ok() || !markerFileRecordsACount(files)) return;
  HostStatus why{dos::kFileNotFound,
                 {},
                 std::string(kStoreFileName) + " is not there, while " + kMarkerFileName +
                     " says the node logs were counted here: restore " + kStoreFileName +
                     " from a backup, rebuild it from the listings with --rebuild-store, or "
                     "give --new-store to start a new store on purpose"};
  drawTitle(context.console);
  stopAt(context.console, site::kLostStore, files.hostPathOf("."), why);
}

// A first night's run outside the board's home (a cron line without its
// cd) starts its store where it stands: said once, so that it is seen the
// next morning, not after weeks of counts kept in the wrong place.
void warnOfFirstRunElsewhere(StageContext& context, const std::string& homeDirectory) {
  HostFiles& files = context.files;
  if (mayBeThere(files, kStoreFileName) || mayBeThere(files, kMarkerFileName)) return;
  if (workingInHome(files, homeDirectory)) return;
  warn(context.console, "starting a new store in " + files.hostPathOf(".") +
                            "; the board's home is " + files.hostPathOf(homeDirectory));
}

// Everything of the run after its lock is taken and its title is drawn.
void runStages(Run& run, const std::vector<std::string>& arguments) {
  StageContext& context = run.context;
  Console& console = context.console;
  run.store.bind(context, kStoreFileName);
  for (const std::string& argument : fillExclusions(run.exclusions, arguments)) {
    warn(console, "'" + argument + "' is not a conference slot number 1-200; ignored");
  }

  RunRecorder& recorder = *context.recorder;
  recoverJournal(context, run.store, recorder);
  bool anyLog = false;
  ScannedLogs scanned;
  for (int node = 0; node < kNodeCount; ++node) {
    anyLog = scanNode(context, run.store, run.homeDirectory, node, scanned) || anyLog;
  }
  // Logs looked for in the wrong place count nothing, night after night.
  if (!anyLog) {
    warn(console, "no node log in the home directory " +
                      context.files.hostPathOf(run.homeDirectory) +
                      " (udlog0.txt to udlog9.txt); nothing is counted");
  }

  // A board where nothing was ever downloaded has no store: it counts 0.
  run.filesCounted = run.store.countFiles();
  gotoXY(console, kStatusColumn, kFilesCountedRow);
  writeNumber(console, run.filesCounted);
  writeText(console, " Files counted.");

  annotateListings(context, run.store, run.homeDirectory, run.exclusions);
  writeBulletin(context, run.store, run.filesCounted, recorder);
}

// Runs body, a part of the run that ends it, to its end: every end of a
// run unwinds to here as a RunEnd. Memory that runs out is the one failure
// no operation reports: wherever it happens in body, it ends here, as the
// stop for `memory`, in the report like every other stop.
template <typename Body>
RunEnd runToEnd(Console& console, std::string_view memory, Body&& body) {
  try {
    try {
      body();
    } catch (const std::bad_alloc&) {
      stopAt(console, site::kOutOfMemory, memory,
             HostStatus{dos::kNotEnoughMemory, {}, "not enough memory"});
    }
  } catch (RunEnd& end) {
    return std::move(end);
  }
  std::abort();  // body ends the run, by endRun or a stop
}

// A store tool in place of the run's stages: the same working directory
// check and locks, no screen. A dry run works on the overlay, so that the
// journal's recovery too stays in memory; the tool says what it would do.
[[noreturn]] void runStoreToolMain(Platform& host, const RunOptions& options) {
  const StoreToolRequest& tool = options.tool;
  std::optional<DryRunPlatform> overlay;
  if (tool.dryRun) overlay.emplace(host);
  auto run = std::make_unique<Run>(overlay ? static_cast<HostFiles&>(*overlay) : host, host);
  StageContext& context = run->context;
  Console& console = context.console;
  console.showNoScreen();
  RunEnd end = runToEnd(console, "memory for the run", [&] {
    run->homeDirectory = homeDirectoryFrom(host.environment("BOARDROOT"));
    if (!options.newStore) checkWorkingDirectory(context, run->homeDirectory);
    BoardLock lock = takeBoardLocks(context, host, run->homeDirectory);
    checkBreak(console);
    check(console, site::kBoardLock, lock.name, lock.status);
    run->store.bind(context, kStoreFileName);
    if (recoversJournalFirst(tool.tool)) recoverJournal(context, run->store);
    if (tool.tool == StoreTool::RebuildStore) {
      for (const std::string& argument : fillExclusions(run->exclusions, options.slots)) {
        warn(console, "'" + argument + "' is not a conference slot number 1-200; ignored");
      }
    }
    runStoreTool(context, tool, run->homeDirectory, run->exclusions.excluded);
    endRun(console, 0);
  });
  exitVia(host, end.code);
}

// The help, the version or a usage mistake: the program ends before it
// looks at any file, and with no screen.
[[noreturn]] void endAtCommandLine(Platform& host, const CommandLineExit& exit) {
  if (exit.mistake.empty()) {
    host.writeStdout(exit.stdoutText);
  } else {
    Console console(host);
    notice(console, exit.mistake);
  }
  exitVia(host, exit.code);
}

// A dry run is the run itself on a platform that keeps every change in
// memory, told to a recorder that keeps what the stages did; its report
// comes at whatever end the run comes to.
void startDryRun(Run& run, std::optional<DryRunRecorder>& recorder) {
  run.context.console.keepWarnings();
  run.context.recorder = &recorder.emplace(run.report);
}

// A dry run's report, at whatever end the run came to (but a break's):
// what the stages recorded, the warnings and how the run ended, with the
// kept files held against the host's. Memory that runs out while it is
// made stops the run there: what the report had made is let go by then,
// and the stop's few lines fit. The run's own stop, if it had one, was
// written before. How the run ends after it.
RunEnd reportDryRun(Platform& host, DryRunPlatform& kept, Run& run, bool diff, RunEnd end) {
  Console& console = run.context.console;
  RunReport& report = run.report;
  report.warnings = console.takeKeptWarnings();
  if (end.kind == RunEndKind::Stopped) {
    report.stopped = true;
    report.stopCode = end.code;
    report.stopReport = runtimeErrorReport(end.code, end.location);
    while (report.stopReport.ends_with('\n') || report.stopReport.ends_with('\r')) {
      report.stopReport.pop_back();
    }
    report.stopLine = std::move(end.stopLine);
  }
  const int code = end.code;
  return runToEnd(console, "memory for the dry run's report", [&] {
    DryRunView view{&kept, &host, run.homeDirectory, diff,
                    [&host](std::string_view piece) { host.writeStdout(piece); }};
    host.writeStdout(dryRunReport(view, report, code));
    throw RunEnd{code};
  });
}

// The run on its context's files (the host's, or a dry run's overlay over
// them): the checks of its directories, its locks, its stages, to its end.
RunEnd runOnBoard(Platform& host, Run& run, const RunOptions& options) {
  StageContext& context = run.context;
  Console& console = context.console;
  return runToEnd(console, "memory for the run", [&] {
    run.homeDirectory = homeDirectoryFrom(host.environment("BOARDROOT"));
    checkHomeDirectory(context, run.homeDirectory);
    if (!options.newStore) {
      checkWorkingDirectory(context, run.homeDirectory);
      checkStoreNotLost(context);
      warnOfFirstRunElsewhere(context, run.homeDirectory);
    }
    // Before the screen is drawn: on a terminal the notice of a wait for
    // another run is seen at once, not held back with the warnings.
    BoardLock lock = takeBoardLocks(context, host, run.homeDirectory);
    drawTitle(console);  // a break during a wait stops the run here
    check(console, site::kBoardLock, lock.name, lock.status);
    runStages(run, options.slots);
    endRun(console, 0);
  });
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

void runMain(Platform& host, const std::vector<std::string>& hostArguments) {
  CommandLine line = parseCommandLine(hostArguments);
  if (line.exit) endAtCommandLine(host, *line.exit);
  const RunOptions& options = line.options;
  if (options.tool.tool != StoreTool::None) runStoreToolMain(host, options);
  // A dry run's stages work on the overlay; its console, on the host.
  std::optional<DryRunPlatform> overlay;
  if (options.dryRun) overlay.emplace(host);
  auto run = std::make_unique<Run>(overlay ? static_cast<HostFiles&>(*overlay) : host, host);
  std::optional<DryRunRecorder> recorder;
  if (overlay) startDryRun(*run, recorder);
  RunEnd end = runOnBoard(host, *run, options);
  // The one place of what is done at the very end: the last screen, the
  // warnings held back and a stop's lines were written where the run
  // ended; a dry run's report follows them, then the exit.
  if (overlay && end.kind != RunEndKind::Broken) {
    end = reportDryRun(host, *overlay, *run, options.diff, std::move(end));
  }
  exitVia(host, end.code);
}

}  // namespace dtw
