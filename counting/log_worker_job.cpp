#include "counting/log_worker_job.h"

#include <new>
#include <optional>
#include <utility>

#include "failure/checked_operation.h"
#include "failure/failure_sites.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

// The worker's tally: the lines into stretches, a break seen at a step as
// the scan's own spinner would see it.
class WorkerTally : public LineTally {
 public:
  WorkerTally(NodeJob& job, StretchChannel& channel)
      : job_(job), channel_(channel), stretch_(channel.take(job)) {}

  void step() override {
    if (breakPending(job_.context.console)) [[unlikely]] {
      job_.brokeAtScreenWrite = true;
      stopOnBreak(job_.context.console, true);
    }
    if (job_.cancel.load(std::memory_order_relaxed)) [[unlikely]]
      throw Cancelled{};
    ++stretch_->steps;
  }
  void count(const DownloadLine& line) override {
    if (!job_.anyCounted) [[unlikely]] {
      // The lines before it on their own: the store is made at this count,
      // and a stop there shows the spinner as they left it.
      job_.anyCounted = true;
      handOver();
      stretch_ = channel_.take(job_);
      channel_.firstCount(job_);
    }
    if (stretch_->table.add(line.fileName, line.conference)) [[likely]]
      return;
    handOver();
    stretch_ = channel_.take(job_);
    stretch_->table.add(line.fileName, line.conference);
  }
  // The stretch in hand, filled: its table kept small while it waits.
  void handOver() {
    stretch_->table.freeze();
    channel_.handOver(job_, std::exchange(stretch_, nullptr));
  }
  // The stretch in hand, handed over at the end.
  void handOverLast() {
    if (stretch_ != nullptr) handOver();
  }

 private:
  NodeJob& job_;
  StretchChannel& channel_;
  Stretch* stretch_;
};

// What ended the worker's reading, kept for its turn.
void noteEnd(NodeJob& job, const RunEnd& end) {
  if (end.kind == RunEndKind::Broken) {
    job.end = JobEnd::Broken;
    return;
  }
  job.end = JobEnd::Stopped;
  job.stopLocation = end.location;
  job.stopStatus = job.files.lastFailure();
  job.stopStatus.code = end.code;
}

}  // namespace

bool openJobLog(NodeJob& job, StretchChannel& channel) {
  try {
    job.openStatus = openText(job.context, job.log);
    job.openWarnings = job.context.console.takeKeptWarnings();
    if (job.openStatus.ok()) {
      job.log.useReadBuffer(job.context.readBuffer);
      job.identity = job.files.identifyFile(job.log.handle());
      check(job.context.console, site::kScanLogIdentify, job.log.name(), job.identity.status);
    }
  } catch (const RunEnd& end) {
    noteEnd(job, end);
  } catch (const std::bad_alloc&) {
    job.end = JobEnd::OutOfMemory;
  } catch (...) {
    job.end = JobEnd::Thrown;
    job.thrown = std::current_exception();
  }
  job.openEnded = job.end != JobEnd::Reading;
  bool readOn = job.openStatus.ok() && !job.openEnded;
  if (!job.openStatus.ok() && !job.openEnded) job.end = JobEnd::Read;
  channel.publishOpened(job);
  if (!readOn) channel.publishEnd(job);
  return readOn;
}

void closeQuietly(NodeJob& job) {
  if (job.log.handle() != kNoHandle) job.log.close(job.files);
}

void readJobLog(NodeJob& job, StretchChannel& channel) {
  std::optional<WorkerTally> tally;
  try {
    tally.emplace(job, channel);
    countLogInto(job.context, job.log, job.record, job.identity.identity.size, job.tally, *tally);
    job.end = JobEnd::Read;
  } catch (const RunEnd& end) {
    if (job.turnCounting) throw;
    noteEnd(job, end);
  } catch (const std::bad_alloc&) {
    if (job.turnCounting) throw;
    job.end = JobEnd::OutOfMemory;
  } catch (const Cancelled&) {
    job.end = JobEnd::Cancelled;
    closeQuietly(job);
  } catch (...) {
    if (job.turnCounting) throw;
    job.end = JobEnd::Thrown;
    job.thrown = std::current_exception();
  }
  if (tally) tally->handOverLast();
  channel.publishEnd(job);
}

}  // namespace dtw
