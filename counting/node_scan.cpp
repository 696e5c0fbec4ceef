#include "counting/node_scan.h"

#include <functional>
#include <span>
#include <string>

#include "counting/commit_journal.h"
#include "counting/download_line.h"
#include "formats/marker_file.h"
#include "sharedtext/share_mode.h"

namespace dtw {
namespace {

constexpr std::uint32_t kSiteMarkerOpen = 0x0023'0001;
constexpr std::uint32_t kSiteMarkerCreate = 0x0023'0002;
constexpr std::uint32_t kSiteMarkerWrite = 0x0023'0003;
constexpr std::uint32_t kSiteMarkerCloseNew = 0x0023'0004;
constexpr std::uint32_t kSiteMarkerSeek = 0x0023'0005;
constexpr std::uint32_t kSiteMarkerRead = 0x0023'0006;
constexpr std::uint32_t kSiteMarkerBeyondEnd = 0x0023'0007;
constexpr std::uint32_t kSiteMarkerClose = 0x0023'0008;
constexpr std::uint32_t kSiteCommitOpen = 0x0023'0009;
constexpr std::uint32_t kSiteCommitSeek = 0x0023'000A;
constexpr std::uint32_t kSiteCommitWrite = 0x0023'000B;
constexpr std::uint32_t kSiteCommitSync = 0x0023'000C;
constexpr std::uint32_t kSiteCommitClose = 0x0023'000D;
constexpr std::uint32_t kSiteMarkerSyncNew = 0x0023'000E;
constexpr std::uint32_t kSiteMarkerReplace = 0x0023'000F;

constexpr int kNodeRow = 5;
constexpr int kMarkerRow = 6;
constexpr int kScanRow = 7;
constexpr int kSpinnerColumn = 21;

// What one node's scan counted. The downloads themselves wait in the
// store (countDownloads) until the node's commit.
struct NodeTally {
  bool counted = false;       // at least one download line
  std::string pendingMarker;  // the stamp of the last line counted
};

void tallyDownload(Run& run, NodeTally& tally, const DownloadLine& line) {
  // The store exists from the first counted line on, as it would if every
  // line were recorded at once.
  countDownloads(run.console, run.store, line.fileName, line.conference);
  tally.counted = true;
  tally.pendingMarker.assign(line.stamp);
}

void closeMarkerFile(Console& console, FileHandle file, std::uint32_t site) {
  HostStatus closed = console.host->closeFile(file);
  if (!closed.ok()) stopWithError(console, site, "close", kMarkerFileName, closed);
}

// The node's stored marker; a missing marker file is made with every node's
// marker empty. Only "file not found" makes it: after any other failure the
// file may well be there, and making it anew would wipe every node's marker
// and count whole logs again.
std::string loadMarker(Console& console, int node) {
  Platform& host = *console.host;
  OpenResult opened = host.openFile(kMarkerFileName, ShareMode);
  if (opened.status.code == dos::kFileNotFound) {
    std::array<std::uint8_t, kMarkerRecordSize * kNodeCount> empty{};
    createMarkerFile(console, empty, true);
    return {};
  }
  if (!opened.status.ok()) {
    stopWithError(console, kSiteMarkerOpen, "open", kMarkerFileName, opened.status);
  }
  auto nodeIndex = static_cast<std::size_t>(node);
  HostStatus status = host.seekFile(opened.handle, nodeIndex * kMarkerRecordSize);
  if (!status.ok()) stopWithError(console, kSiteMarkerSeek, "seek in", kMarkerFileName, status);
  MarkerRecord record{};
  ReadResult read = host.readFile(opened.handle, record);
  if (!read.status.ok()) {
    stopWithError(console, kSiteMarkerRead, "read", kMarkerFileName, read.status);
  }
  if (read.count < record.size()) {
    stopWithError(console, kSiteMarkerBeyondEnd, "read", kMarkerFileName,
                  markerBeyondEnd(host, node));
  }
  closeMarkerFile(console, opened.handle, kSiteMarkerClose);
  std::string marker(markerText(record));
  gotoXY(console, 2, kMarkerRow);
  writeText(console, "READING Timefile:");
  writeText(console, marker);
  endLine(console);
  return marker;
}

// The marker file is opened before anything is written: a marker file that
// cannot be opened now stops the run before the counts it would stand for
// are journalled. The journal makes the counts and the marker one step;
// both files are flushed, and the journal gone, before the next node.
void commitNode(Console& console, CountStore& store, int node, const NodeTally& tally) {
  Platform& host = *console.host;
  OpenResult opened = host.openFile(kMarkerFileName, ShareMode);
  if (!opened.status.ok()) {
    stopWithError(console, kSiteCommitOpen, "open", kMarkerFileName, opened.status);
  }
  std::vector<std::uint32_t> changed = settleCounts(store);
  MarkerRecord record = makeMarkerRecord(tally.pendingMarker);
  writeJournal(console, journalOf(store, changed, node, record));
  writeSettledRecords(console, store, changed);
  HostStatus status =
      host.seekFile(opened.handle, static_cast<std::size_t>(node) * kMarkerRecordSize);
  if (!status.ok()) stopWithError(console, kSiteCommitSeek, "seek in", kMarkerFileName, status);
  status = host.writeFile(opened.handle, record);
  if (!status.ok()) stopWithError(console, kSiteCommitWrite, "write", kMarkerFileName, status);
  status = host.syncFile(opened.handle);
  if (!status.ok()) stopWithError(console, kSiteCommitSync, "flush", kMarkerFileName, status);
  closeMarkerFile(console, opened.handle, kSiteCommitClose);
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
void countLog(Run& run, SharedTextFile& log, std::string_view markerText, NodeTally& tally) {
  Console& console = run.console;
  LineBuffer& line = run.line;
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
    spinnerStep(console, run.spinner, kSpinnerColumn, kScanRow);
    // A last line with no end yet may still be being written by its node:
    // counted now, it would be counted under a cut name and then skipped as
    // done. The run that finds it ended counts it.
    if (ended == LineEnd::EndOfFile) continue;
    if (std::optional<DownloadLine> download = parseDownloadLine(line.text())) {
      tallyDownload(run, tally, *download);
    }
  } while (!atEndOfFile(console, log));
  closeText(console, log);
}

}  // namespace

// The new file is written whole under another name and only then given
// its own: a stop between the create and the write would otherwise leave
// an empty DW-LAST.DAT, which every later run stops at as damaged.
void createMarkerFile(Console& console, std::span<const std::uint8_t> records, bool announce) {
  Platform& host = *console.host;
  OpenResult created = host.createFile(kNewMarkerFileName);
  if (!created.status.ok()) {
    stopWithError(console, kSiteMarkerCreate, "create", kNewMarkerFileName, created.status);
  }
  if (announce) {
    gotoXY(console, 2, kMarkerRow);
    writeText(console, "Creating Timefile.");
    endLine(console);
  }
  HostStatus status = host.writeFile(created.handle, records);
  if (!status.ok()) stopWithError(console, kSiteMarkerWrite, "write", kNewMarkerFileName, status);
  status = host.syncFile(created.handle);
  if (!status.ok()) stopWithError(console, kSiteMarkerSyncNew, "flush", kNewMarkerFileName, status);
  status = host.closeFile(created.handle);
  if (!status.ok())
    stopWithError(console, kSiteMarkerCloseNew, "close", kNewMarkerFileName, status);
  status = host.replaceFile(kNewMarkerFileName, kMarkerFileName);
  if (!status.ok()) stopWithError(console, kSiteMarkerReplace, "replace", kMarkerFileName, status);
}

HostStatus markerBeyondEnd(Platform& host, int node) {
  return {
      dos::kReadPastEnd, host.hostPathOf(kMarkerFileName),
      "record " + std::to_string(node) + " lies beyond the end of the file; the file is damaged"};
}

void scanNode(Run& run, int node) {
  Console& console = run.console;
  gotoXY(console, 2, kNodeRow);
  writeText(console, "Checking Node:");
  writeNumber(console, node);
  endLine(console);

  std::string marker = loadMarker(console, node);

  SharedTextFile log;
  setShareMode(kAccessReadWrite, kSharingDenyNone, 0);
  assignShared(log, run.homeDirectory + "udlog" + std::to_string(node) + ".txt");
  HostStatus opened = openShared(*console.host, log);
  useReadBuffer(log, run.readBuffer);
  // A node without a log (or one that cannot be opened now) keeps its
  // marker; its lines are counted by a later run.
  if (!opened.ok()) return;

  gotoXY(console, 2, kScanRow);
  writeText(console, "SCANNING FOR FILE [\\]");
  NodeTally tally;
  countLog(run, log, marker, tally);
  if (!tally.counted) return;

  {
    // The counts and the marker that says they are counted go together: a
    // break waits until both are on the disk.
    BreakDeferral deferral(console);
    commitNode(console, run.store, node, tally);
  }
  checkBreak(console);
}

}  // namespace dtw
