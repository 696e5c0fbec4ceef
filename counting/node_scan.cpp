#include "counting/node_scan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "counting/commit_journal.h"
#include "counting/download_line.h"
#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "formats/marker_file.h"
#include "platform/status_words.h"
#include "recordfiles/journal_file_io.h"
#include "recordfiles/marker_file_io.h"
#include "screen/screen_layout.h"
#include "sharedtext/log_line_reader.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

std::string logName(std::string_view homeDirectory, int node) {
  return std::string(homeDirectory) + "udlog" + std::to_string(node) + ".txt";
}

// What one node's scan counted. The downloads themselves wait in the
// store (countDownloads) until the node's commit.
struct NodeTally {
  bool counted = false;             // at least one download line
  std::string pendingMarker;        // the stamp of the last line counted
  std::optional<LineExtent> point;  // where that line lies in the log
  std::uint64_t lines = 0;          // download lines counted
  LogStart start = LogStart::WholeLog;
};

void tallyDownload(CountStore& store, NodeTally& tally, const DownloadLine& line) {
  // The store exists from the first counted line on, as it would if every
  // line were recorded at once.
  store.countDownloads(line.fileName, line.conference);
  tally.counted = true;
  ++tally.lines;
  tally.pendingMarker.assign(line.stamp);
}

// The node's stored record; a missing marker file is made with every
// node's marker empty.
MarkerRecord loadMarker(StageContext& context, int node) {
  std::optional<MarkerRecord> record = readMarkerRecord(context, node);
  if (!record) {
    createMarkerFile(context, node, MarkerRecord{}, [&] {
      gotoXY(context.console, kStatusColumn, kMarkerRow);
      writeText(context.console, "Creating Timefile.");
      endLine(context.console);
    });
    return MarkerRecord{};
  }
  gotoXY(context.console, kStatusColumn, kMarkerRow);
  writeText(context.console, "READING Timefile:");
  writeText(context.console, markerText(*record));
  endLine(context.console);
  return *record;
}

// The marker file is opened before anything is written (a marker file that
// cannot be opened now stops the run before its counts are journalled). The
// journal makes the counts and the marker one step; both files are flushed,
// and the journal gone, before the next node.
void commitNode(StageContext& context, CountStore& store, int node, const NodeTally& tally) {
  FileHandle markers = openMarkerFileForCommit(context);
  std::vector<std::uint32_t> changed = store.settleCounts();
  MarkerRecord record = makeMarkerRecord(tally.pendingMarker, tally.point);
  JournalPieces journal = journalOf(store, changed, node, record);
  writeJournal(context, journal);
  store.writeSettledRecords(changed);
  commitMarkerRecord(context, markers, node, record);
  removeJournal(context);
}

// The lines before the marker are passed over by a search through the
// whole buffer (skipLinesWithout); the lines it stops at are searched here.
// A stamp is all digits, slashes, colons and a blank, where a search by first
// character would stop every few bytes; this one skips ahead by up to the
// marker's length.
using MarkerSearch = std::boyer_moore_horspool_searcher<std::string_view::const_iterator>;

bool holds(const LineBuffer& line, const MarkerSearch& marker) {
  std::string_view text = line.text();
  return marker(text.begin(), text.end()).first != text.end();
}

// The log as the counting takes it: line by line, except that a line read
// ahead by the stamp search and not yet counted is held and taken first.
struct LogLines {
  LogLineReader& log;
  LineBuffer& line;
  bool holding = false;                  // `line` is held back, not yet taken
  LineEnd heldEnd = LineEnd::EndOfFile;  // and it ended so
};

void holdLine(LogLines& lines, LineEnd ended) {
  lines.holding = true;
  lines.heldEnd = ended;
}

LineEnd takeLine(LogLines& lines) {
  if (lines.holding) {
    lines.holding = false;
    return lines.heldEnd;
  }
  return lines.log.readLine(lines.line);
}

// The stamp search: passes over the lines up to the first run of lines
// that hold the marker and over that run, holding the line that ends it.
// A log in which no line holds it is opened again at its start and counted
// whole (false).
bool skipCountedLines(LogLines& lines, std::string_view markerText) {
  MarkerSearch marker(markerText.begin(), markerText.end());
  do {
    lines.log.skipLinesWithout(markerText);
    LineEnd ended = lines.log.readLine(lines.line);
    if (!holds(lines.line, marker)) continue;
    while (!lines.log.atEnd()) {
      ended = lines.log.readLine(lines.line);
      if (!holds(lines.line, marker)) {
        holdLine(lines, ended);
        return true;
      }
    }
    return true;  // the run of marker lines reached the end: nothing to count
  } while (!lines.log.atEnd());
  lines.log.rewind();
  return false;
}

// Tallies the download lines from where the log stands to its end, one
// spinner step per line taken (at least one).
void countLines(StageContext& context, CountStore& store, LogLines& lines, NodeTally& tally) {
  do {
    LineEnd ended = takeLine(lines);
    spinnerStep(context.console, context.spinner, kScanSpinnerColumn, kScanRow);
    // A last line with no end yet may still be being written by its node:
    // counted now, it would be counted under a cut name and then skipped as
    // done. The run that finds it ended counts it.
    if (ended == LineEnd::EndOfFile) continue;
    if (std::optional<DownloadLine> download = parseDownloadLine(lines.line.text())) {
      tallyDownload(store, tally, *download);
      lines.log.markLastLine();
    }
  } while (!lines.log.atEnd());
  if (tally.counted) tally.point = lines.log.markedLineExtent();
}

// The sysop's word that the stored resume point did not hold, and how the
// log was read instead: the stamp search may count lines twice (a log
// restored from an older copy) or skip them (a clock set back, its head
// cut).
void warnPointNotHeld(Console& console, std::string_view logName, PointFound found,
                      std::string_view marker, bool markerFound) {
  std::string message(logName);
  message += " does not hold its last counted line where DW-LAST.DAT says: ";
  if (found == PointFound::OtherBytes) {
    message += "it was rewritten or cut at its head (other bytes stand there)";
  } else if (markerFound) {
    message += "it was cut (it ends before that line did)";
  } else {
    message += "it was cut, or restored from an older copy (it ends before that line did)";
  }
  if (marker.empty()) {
    message += "; counted from its start";
  } else if (markerFound) {
    message += "; the stamp search was used: counted after the last line of " + std::string(marker);
  } else {
    message += "; the stamp search was used, and no line holds " + std::string(marker) +
               ": counted from its start";
  }
  warn(console, message);
}

// Reads the open log to its end and tallies the download lines not counted
// yet: those after the node's last counted line when the log still holds
// it where the record says; otherwise those after the marker's run of
// lines (all of them when the marker is empty or not in the log).
// logSize: the log's size when it was opened. A point that ends beyond it
// (however far: a damaged record's point may lie beyond any offset the
// host can seek to) is a log cut short, looked for no further.
void countLog(StageContext& context, CountStore& store, SharedTextFile& log,
              const MarkerRecord& record, std::uint64_t logSize, NodeTally& tally) {
  LogLineReader reader(context, log);
  LogLines lines{reader, context.line};
  std::optional<LineExtent> point = resumePointOf(record);
  PointFound found = !point                 ? PointFound::OtherBytes
                     : point->end > logSize ? PointFound::Shorter
                                            : reader.resumeAfter(*point);
  if (found == PointFound::Held) tally.start = LogStart::ResumePoint;
  if (found != PointFound::Held) {
    std::string_view marker = markerText(record);
    bool markerFound = !marker.empty() && skipCountedLines(lines, marker);
    if (!marker.empty()) {
      tally.start = !markerFound ? LogStart::StampNotFound
                    : point      ? LogStart::StampFound
                                 : LogStart::StampRead;
    }
    // A record with no point is one an older program wrote: its marker
    // alone was always how it was read.
    if (point) warnPointNotHeld(context.console, log.name(), found, marker, markerFound);
  }
  countLines(context, store, lines, tally);
  closeText(context, log);
}

// The log is passed over when it is the same host file as an earlier
// node's (identity: the open log's): it was read in full for that node.
// Returns that node, or -1.
int earlierLogNode(StageContext& context, const IdentityResult& identity, const SharedTextFile& log,
                   std::string_view homeDirectory, int node, ScannedLogs& scanned) {
  // A file system that numbers no file (0) tells nothing of which file it is.
  if (identity.identity.inode == 0) return -1;
  for (int earlier = 0; earlier < node; ++earlier) {
    const std::optional<FileIdentity>& file = scanned.files[static_cast<std::size_t>(earlier)];
    if (file && file->device == identity.identity.device &&
        file->inode == identity.identity.inode) {
      std::string earlierLog = logName(homeDirectory, earlier);
      warn(context.console, withHostPath(log.name(), context.files.hostPathOf(log.name())) +
                                " is the same file as " +
                                withHostPath(earlierLog, context.files.hostPathOf(earlierLog)) +
                                ", node " + std::to_string(earlier) + "'s log; passed over");
      return earlier;
    }
  }
  scanned.files[static_cast<std::size_t>(node)] = identity.identity;
  return -1;
}

// The open log of node, unless it is an earlier node's: its lines counted
// and, when it counted any, committed with the node's marker. The log is
// closed on every way out.
void scanOpenLog(StageContext& context, CountStore& store, SharedTextFile& log,
                 const MarkerRecord& record, std::string_view homeDirectory, int node,
                 ScannedLogs& scanned) {
  Console& console = context.console;
  RunRecorder& recorder = *context.recorder;
  IdentityResult identity = context.files.identifyFile(log.handle());
  check(console, site::kScanLogIdentify, log.name(), identity.status);
  if (int earlier = earlierLogNode(context, identity, log, homeDirectory, node, scanned);
      earlier >= 0) {
    recorder.logOfEarlierNode(node, earlier);
    closeText(context, log);
    return;
  }

  gotoXY(console, kStatusColumn, kScanRow);
  writeText(console, "SCANNING FOR FILE [\\]");
  NodeTally tally;
  countLog(context, store, log, record, identity.identity.size, tally);
  recorder.logCounted(node, tally.start, tally.lines);
  if (!tally.counted) return;

  {
    // The counts and the marker that says they are counted go together: a
    // break waits until both are on the disk.
    BreakDeferral deferral(console);
    commitNode(context, store, node, tally);
  }
  checkBreak(console);
}

}  // namespace

bool scanNode(StageContext& context, CountStore& store, std::string_view homeDirectory, int node,
              ScannedLogs& scanned) {
  Console& console = context.console;
  gotoXY(console, kStatusColumn, kNodeRow);
  writeText(console, "Checking Node:");
  writeNumber(console, node);
  endLine(console);

  MarkerRecord record = loadMarker(context, node);

  SharedTextFile log(logName(homeDirectory, node));
  HostStatus opened = openText(context, log);
  log.useReadBuffer(context.readBuffer);
  context.recorder->logOpened(node, log.name(), opened);
  // A node without a log (or one that cannot be opened now) keeps its
  // marker; its lines are counted by a later run. The bulletin is then
  // short of them: a log that is there says why it was not read.
  if (!opened.ok()) {
    if (isNotThere(opened)) return false;
    if (!opened.specialFile) {
      warn(console,
           cannotOpenText(log.name(), opened) + "; its downloads wait for a run that can read it");
    }
    return true;
  }
  scanOpenLog(context, store, log, record, homeDirectory, node, scanned);
  return true;
}

}  // namespace dtw
