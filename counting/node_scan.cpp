#include "counting/node_scan.h"

#include <functional>
#include <span>
#include <string>

#include "context/screen_layout.h"
#include "counting/commit_journal.h"
#include "counting/download_line.h"
#include "dos/open_mode.h"
#include "formats/marker_file.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

// What one node's scan counted. The downloads themselves wait in the
// store (countDownloads) until the node's commit.
struct NodeTally {
  bool counted = false;       // at least one download line
  std::string pendingMarker;  // the stamp of the last line counted
};

void tallyDownload(Console& console, CountStore& store, NodeTally& tally,
                   const DownloadLine& line) {
  // The store exists from the first counted line on, as it would if every
  // line were recorded at once.
  countDownloads(console, store, line.fileName, line.conference);
  tally.counted = true;
  tally.pendingMarker.assign(line.stamp);
}

// The node's stored marker; a missing marker file is made with every node's
// marker empty.
std::string loadMarker(Console& console, int node) {
  std::optional<MarkerRecord> record = readMarkerRecord(console, node);
  if (!record) {
    createMarkerFile(console, node, MarkerRecord{}, [&] {
      gotoXY(console, kStatusColumn, kMarkerRow);
      writeText(console, "Creating Timefile.");
      endLine(console);
    });
    return {};
  }
  std::string marker(markerText(*record));
  gotoXY(console, kStatusColumn, kMarkerRow);
  writeText(console, "READING Timefile:");
  writeText(console, marker);
  endLine(console);
  return marker;
}

// The marker file is opened before anything is written (a marker file that
// cannot be opened now stops the run before its counts are journalled). The
// journal makes the counts and the marker one step; both files are flushed,
// and the journal gone, before the next node.
void commitNode(Console& console, CountStore& store, int node, const NodeTally& tally) {
  FileHandle markers = openMarkerFileForCommit(console);
  std::vector<std::uint32_t> changed = settleCounts(store);
  MarkerRecord record = makeMarkerRecord(tally.pendingMarker);
  writeJournal(console, journalOf(store, changed, node, record));
  writeSettledRecords(console, store, changed);
  commitMarkerRecord(console, markers, node, record);
  removeJournal(console);
}

// The lines before the marker are passed over by a search through the
// whole buffer (skipLinesWithout); the lines it stops at are searched here.
// A stamp is all digits, dashes and colons, where a search by first
// character would stop every few bytes; this one skips ahead by up to the
// marker's length.
using MarkerSearch = std::boyer_moore_horspool_searcher<std::string_view::const_iterator>;

bool holds(const LineBuffer& line, const MarkerSearch& marker) {
  std::string_view text = line.text();
  return marker(text.begin(), text.end()).first != text.end();
}

// Reads the open log to its end and tallies the download lines that come
// after the marker's run of lines (all of them when the marker is empty or
// not in the log). Closes the log.
void countLog(StageContext& context, CountStore& store, SharedTextFile& log,
              std::string_view markerText, NodeTally& tally) {
  Console& console = context.console;
  LineBuffer& line = context.line;
  LineEnd ended = LineEnd::EndOfFile;
  bool lineTaken = false;  // the skip phase read the first line to count
  if (!markerText.empty()) {
    MarkerSearch marker(markerText.begin(), markerText.end());
    bool found = false;
    do {
      skipLinesWithout(console, log, markerText);
      ended = readLine(console, log, line);
      if (holds(line, marker)) {
        found = true;
        while (holds(line, marker) && !atEndOfFile(console, log)) {
          ended = readLine(console, log, line);
        }
      }
    } while (!found && !atEndOfFile(console, log));
    if (found) {
      lineTaken = !holds(line, marker);
    } else {
      rewindShared(console, log);
    }
  }
  do {
    if (!lineTaken) ended = readLine(console, log, line);
    lineTaken = false;
    spinnerStep(console, context.spinner, kScanSpinnerColumn, kScanRow);
    // A last line with no end yet may still be being written by its node:
    // counted now, it would be counted under a cut name and then skipped as
    // done. The run that finds it ended counts it.
    if (ended == LineEnd::EndOfFile) continue;
    if (std::optional<DownloadLine> download = parseDownloadLine(line.text())) {
      tallyDownload(console, store, tally, *download);
    }
  } while (!atEndOfFile(console, log));
  closeText(console, log);
}

}  // namespace

void scanNode(StageContext& context, CountStore& store, std::string_view homeDirectory, int node) {
  Console& console = context.console;
  gotoXY(console, kStatusColumn, kNodeRow);
  writeText(console, "Checking Node:");
  writeNumber(console, node);
  endLine(console);

  std::string marker = loadMarker(console, node);

  SharedTextFile log;
  assignShared(log, std::string(homeDirectory) + "udlog" + std::to_string(node) + ".txt");
  HostStatus opened = openShared(*console.host, log, kBoardTextShareMode);
  useReadBuffer(log, context.readBuffer);
  // A node without a log (or one that cannot be opened now) keeps its
  // marker; its lines are counted by a later run.
  if (!opened.ok()) return;

  gotoXY(console, kStatusColumn, kScanRow);
  writeText(console, "SCANNING FOR FILE [\\]");
  NodeTally tally;
  countLog(context, store, log, marker, tally);
  if (!tally.counted) return;

  {
    // The counts and the marker that says they are counted go together: a
    // break waits until both are on the disk.
    BreakDeferral deferral(console);
    commitNode(console, store, node, tally);
  }
  checkBreak(console);
}

}  // namespace dtw
