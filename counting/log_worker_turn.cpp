#include "counting/log_worker_turn.h"

#include <exception>
#include <new>
#include <string>

#include "failure/checked_operation.h"
#include "failure/failure_sites.h"
#include "platform/status_words.h"
#include "screen/screen_layout.h"
#include "screen/spinner.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

// The spinner at the step the scan's own would be at after `steps` more,
// drawn once: the screen ends as the steps one by one would leave it.
void stepSpinner(Console& console, Spinner& spinner, std::uint64_t steps) {
  if (steps == 0) return;
  spinner.phase = static_cast<std::uint8_t>((spinner.phase + (steps - 1) % 8) % 8 + 1);
  writeCharAt(console, kScanSpinnerColumn, kScanRow, spinnerGlyph(spinner.phase));
}

// The stop the worker's reading came to, made at the turn as the scan
// would have made it.
[[noreturn]] void stopAsTheWorker(Console& console, const NodeJob& job) {
  for (const FailureSite* site : site::kAll) {
    if (site->location == job.stopLocation) stopAt(console, *site, job.log.name(), job.stopStatus);
  }
  stopWithError(console, job.stopLocation, "read", job.log.name(), job.stopStatus);
}

// The end of the worker's reading, at the turn: a stop, a break or memory
// that ran out ends the run here.
void endAsTheWorker(Console& console, const NodeJob& job) {
  switch (job.end) {
    case JobEnd::Stopped:
      stopAsTheWorker(console, job);
    case JobEnd::Broken:
      if (job.brokeAtScreenWrite) gotoXY(console, kScanSpinnerColumn, kScanRow);
      stopOnBreak(console, job.brokeAtScreenWrite);
    case JobEnd::OutOfMemory:
      throw std::bad_alloc();
    case JobEnd::Thrown:
      std::rethrow_exception(job.thrown);
    case JobEnd::Reading:
    case JobEnd::Read:
    case JobEnd::Cancelled:
      break;
  }
}

}  // namespace

void countStretch(StageContext& context, CountStore& store, const Stretch& stretch) {
  Console& console = context.console;
  for (const std::string& warning : stretch.warnings) warn(console, warning);
  for (const DownloadTable::Entry& entry : stretch.table.entries()) {
    store.countDownloads(entry.name(), entry.conference, entry.count);
  }
  stepSpinner(console, context.spinner, stretch.steps);
}

bool scanNodeWithJob(StageContext& context, CountStore& store, std::string_view homeDirectory,
                     ScannedLogs& scanned, NodeJob& job, TurnSource& source) {
  Console& console = context.console;
  RunRecorder& recorder = *context.recorder;
  const int node = job.node;
  source.waitOpened(job);
  for (const std::string& warning : job.openWarnings) warn(console, warning);
  // Memory that ran out in the open ends the run before anything is told
  // of the log; a stop at the identity, once its open is.
  if (job.openEnded && job.end != JobEnd::Stopped) endAsTheWorker(console, job);
  recorder.logOpened(node, job.log.name(), job.openStatus);
  if (!job.openStatus.ok()) {
    if (isNotThere(job.openStatus)) return false;
    warnLogNotOpened(console, job.log, job.openStatus);
    return true;
  }
  if (job.openEnded) endAsTheWorker(console, job);
  if (int earlier = earlierLogNode(context, job.identity, job.log, homeDirectory, node, scanned);
      earlier >= 0) {
    recorder.logOfEarlierNode(node, earlier);
    source.drop(job);
    // The scan would close the log here: a close that failed stops the run.
    if (job.end == JobEnd::Stopped && job.stopLocation == site::kTextClose.location) {
      endAsTheWorker(console, job);
    }
    return true;
  }

  gotoXY(console, kStatusColumn, kScanRow);
  writeText(console, "SCANNING FOR FILE [\\]");
  source.readOn(job);
  while (Stretch* stretch = source.next(job)) {
    countStretch(context, store, *stretch);
    source.giveBack(stretch);
  }
  endAsTheWorker(console, job);
  recorder.logCounted(node, job.tally.start, job.tally.lines);
  if (job.tally.counted) commitNodeCounts(context, store, node, job.tally);
  return true;
}
}  // namespace dtw
