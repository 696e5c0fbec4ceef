#include "counting/log_workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "counting/download_table.h"
#include "counting/node_scan_parts.h"
#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "formats/marker_file.h"
#include "platform/files_wrapper.h"
#include "platform/status_words.h"
#include "screen/screen_layout.h"
#include "screen/spinner.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

// The tables in flight among all workers at most (80 of 2048 names are
// 2.5 MiB, and each worker's lookup of the table it fills 16 KiB more), and
// the last of them, which only the worker of the node whose turn it is may
// take: a worker ahead never takes what the node now counted needs to go
// on. The more tables, the further the workers read ahead of the turns.
constexpr std::size_t kTablesInFlight = 80;
constexpr std::size_t kTablesForTheTurn = 2;

// The worker's files: the run's, with the status of the last operation
// that failed kept, for the turn to stop with.
class WorkerFiles : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;

  OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) override {
    OpenResult opened = FilesWrapper::openFile(dosName, dosMode);
    keep(opened.status);
    return opened;
  }
  ReadResult readFile(FileHandle file, std::span<std::uint8_t> into) override {
    ReadResult read = FilesWrapper::readFile(file, into);
    keep(read.status);
    return read;
  }
  HostStatus seekFile(FileHandle file, std::uint64_t offset) override {
    return keep(FilesWrapper::seekFile(file, offset));
  }
  HostStatus closeFile(FileHandle file) override { return keep(FilesWrapper::closeFile(file)); }
  IdentityResult identifyFile(FileHandle file) override {
    IdentityResult identity = FilesWrapper::identifyFile(file);
    keep(identity.status);
    return identity;
  }

  const HostStatus& lastFailure() const { return lastFailure_; }

 private:
  const HostStatus& keep(const HostStatus& status) {
    if (!status.ok()) lastFailure_ = status;
    return status;
  }
  HostStatus lastFailure_;
};

// The worker's console's terminal: nothing it says reaches stdout or
// stderr, its node's turn says it.
class WorkerTerminal : public HostTerminal {
 public:
  bool stdoutIsTerminal() override { return false; }
  void writeStderr(std::string_view) override {}
  std::uint64_t monotonicMillis() override { return 0; }
  void sleepMillis(std::uint32_t) override {}

 protected:
  HostStatus putStdout(std::string_view) override { return {}; }
};

// A worker told to stop: its node's counts are dropped.
struct Cancelled {};

// A stretch of the log as counted: the table, the lines taken (one spinner
// step each), and the warnings met before them.
struct Stretch {
  DownloadTable table;
  std::uint64_t steps = 0;
  std::vector<std::string> warnings;
  void clear() {
    table.clear();
    steps = 0;
    warnings.clear();
  }
};

enum class JobEnd { Reading, Read, Stopped, Broken, OutOfMemory, Thrown, Cancelled };

// One node's log as its worker reads it. Until `opened` (and then until
// `finished`) is set, what it guards is the worker's; afterwards the
// turn's to read.
struct NodeJob {
  NodeJob(HostFiles& runFiles, const HostProcess& process, int n, const MarkerRecord& r,
          std::string logName)
      : node(n), record(r), log(logName), files(runFiles), context(files, terminal, process) {
    context.console.keepWarnings();
    context.console.showNoScreen();
  }

  const int node;
  const MarkerRecord record;  // where the reading starts from
  SharedTextFile log;
  WorkerFiles files;
  WorkerTerminal terminal;
  // The worker's: its read buffer and line, and a console in which a stop
  // or a break ends the job.
  StageContext context;

  bool opened = false;
  bool openEnded = false;  // a stop, a break or memory that ran out there
  HostStatus openStatus;
  std::vector<std::string> openWarnings;
  IdentityResult identity;

  std::deque<Stretch*> ready;  // counted, waiting for the turn
  bool finished = false;
  JobEnd end = JobEnd::Reading;
  NodeTally tally;
  std::uint32_t stopLocation = 0;
  HostStatus stopStatus;
  bool brokeAtScreenWrite = false;  // at a spinner step, not a line read
  std::exception_ptr thrown;        // what else ended the reading

  bool anyCounted = false;
  // The turn is counting a stretch on this thread (the workers' way in
  // turn): a stop then is the run's, not the worker's.
  bool turnCounting = false;
  std::atomic<bool> cancel{false};
  // The turn waits on it for the worker, the worker for a table.
  std::condition_variable changed;
  bool waitingForTable = false;
};

// How a worker's stretches reach the turn.
class StretchChannel {
 public:
  virtual ~StretchChannel() = default;
  virtual Stretch* take(NodeJob& job) = 0;
  virtual void handOver(NodeJob& job, Stretch* stretch) = 0;
  // Before the first download of the node is counted.
  virtual void firstCount(NodeJob& job) = 0;
  virtual void publishOpened(NodeJob& job) = 0;
  virtual void publishEnd(NodeJob& job) = 0;
};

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

// The log opened and its host file identified. Returns whether it is to
// be read.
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

// Reads the open log to its end, or to what stops it.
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

// The turn's side of the jobs.
class TurnSource {
 public:
  virtual ~TurnSource() = default;
  virtual void waitOpened(NodeJob& job) = 0;
  // The log is to be read on: the workers' way in turn reads it now.
  virtual void readOn(NodeJob& job) = 0;
  // The next stretch counted, or nullptr once the job has ended.
  virtual Stretch* next(NodeJob& job) = 0;
  virtual void giveBack(Stretch* stretch) = 0;
  // The job's reading stopped and what it counted dropped; the log closed
  // (quietly) if it is still open. The job has ended on return.
  virtual void drop(NodeJob& job) = 0;
};

// The spinner at the step the scan's own would be at after `steps` more,
// drawn once: the screen ends as the steps one by one would leave it.
void stepSpinner(Console& console, Spinner& spinner, std::uint64_t steps) {
  if (steps == 0) return;
  spinner.phase = static_cast<std::uint8_t>((spinner.phase + (steps - 1) % 8) % 8 + 1);
  writeCharAt(console, kScanSpinnerColumn, kScanRow, spinnerGlyph(spinner.phase));
}

// A stretch at its turn: its warnings, its counts, its lines' spinner
// steps. Only the node's first count can stop the run (the store is read or
// made there), and the lines up to it came in a stretch of their own: the
// spinner then stands where the scan's own would.
void countStretch(StageContext& context, CountStore& store, const Stretch& stretch) {
  Console& console = context.console;
  for (const std::string& warning : stretch.warnings) warn(console, warning);
  for (const DownloadTable::Entry& entry : stretch.table.entries()) {
    store.countDownloads(entry.name(), entry.conference, entry.count);
  }
  stepSpinner(console, context.spinner, stretch.steps);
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

// Node's turn, its log read by `job`: what scanNodeLog does, in its order.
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

// The workers' way in turn: each log read when its node's turn comes, on
// the run's thread, every stretch counted as soon as it is full, the store
// made at the first download: the operations come in the scan's own order.
class InTurn : public StretchChannel, public TurnSource {
 public:
  InTurn(StageContext& context, CountStore& store) : context_(context), store_(store) {}

  Stretch* take(NodeJob&) override {
    stretch_.clear();
    return &stretch_;
  }
  void handOver(NodeJob& job, Stretch* stretch) override {
    stretch->warnings = job.context.console.takeKeptWarnings();
    job.turnCounting = true;
    countStretch(context_, store_, *stretch);
    job.turnCounting = false;
  }
  void firstCount(NodeJob& job) override {
    job.turnCounting = true;
    store_.ensureExists();
    job.turnCounting = false;
  }
  void publishOpened(NodeJob& job) override { job.opened = true; }
  void publishEnd(NodeJob& job) override { job.finished = true; }

  void waitOpened(NodeJob&) override {}
  void readOn(NodeJob& job) override { readJobLog(job, *this); }
  Stretch* next(NodeJob&) override { return nullptr; }
  void giveBack(Stretch*) override {}
  void drop(NodeJob& job) override { closeText(context_, job.log); }

 private:
  StageContext& context_;
  CountStore& store_;
  Stretch stretch_;
};

// The workers on threads of their own: each takes the next node whose log
// is to be read, in node order.
class Workers : public StretchChannel, public TurnSource {
 public:
  Workers(std::array<std::unique_ptr<NodeJob>, kNodeCount> jobs, int threads)
      : jobs_(std::move(jobs)) {
    try {
      for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for; with none, every node is read in turn.
    }
    if (threads_.empty()) {
      for (std::unique_ptr<NodeJob>& job : jobs_) job.reset();
    }
  }
  ~Workers() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      for (std::unique_ptr<NodeJob>& job : jobs_) {
        if (job) job->cancel.store(true, std::memory_order_relaxed);
      }
    }
    for (std::unique_ptr<NodeJob>& job : jobs_) {
      if (job) job->changed.notify_all();
    }
    for (std::thread& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Node's job, when its worker started from `record` (what the turn read
  // of the node's marker); otherwise its worker is stopped and nothing.
  NodeJob* jobFor(int node, const MarkerRecord& record) {
    NodeJob* job = jobs_[static_cast<std::size_t>(node)].get();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      turn_ = node;
    }
    // Its worker may be waiting for a table the others leave to the turn.
    if (job != nullptr) job->changed.notify_all();
    if (job == nullptr || job->record == record) return job;
    drop(*job);
    return nullptr;
  }

  Stretch* take(NodeJob& job) override {
    std::unique_lock<std::mutex> lock(mutex_);
    job.waitingForTable = true;
    job.changed.wait(lock, [&] {
      return job.cancel.load(std::memory_order_relaxed) ||
             tablesLeft() > (job.node == turn_ ? 0 : kTablesForTheTurn);
    });
    job.waitingForTable = false;
    if (job.cancel.load(std::memory_order_relaxed)) throw Cancelled{};
    if (free_.empty()) {
      all_.push_back(std::make_unique<Stretch>());
      return all_.back().get();
    }
    Stretch* stretch = free_.back();
    free_.pop_back();
    return stretch;
  }
  void handOver(NodeJob& job, Stretch* stretch) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stretch->warnings = job.context.console.takeKeptWarnings();
      job.ready.push_back(stretch);
    }
    job.changed.notify_all();
  }
  void firstCount(NodeJob&) override {}
  void publishOpened(NodeJob& job) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.opened = true;
    }
    job.changed.notify_all();
  }
  void publishEnd(NodeJob& job) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.finished = true;
    }
    job.changed.notify_all();
  }

  void waitOpened(NodeJob& job) override {
    std::unique_lock<std::mutex> lock(mutex_);
    job.changed.wait(lock, [&] { return job.opened; });
  }
  void readOn(NodeJob&) override {}
  Stretch* next(NodeJob& job) override {
    std::unique_lock<std::mutex> lock(mutex_);
    job.changed.wait(lock, [&] { return !job.ready.empty() || job.finished; });
    if (job.ready.empty()) return nullptr;
    Stretch* stretch = job.ready.front();
    job.ready.pop_front();
    return stretch;
  }
  void giveBack(Stretch* stretch) override {
    stretch->clear();
    NodeJob* waiting = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(stretch);
      waiting = nextToTakeATable();
    }
    if (waiting != nullptr) waiting->changed.notify_all();
  }
  void drop(NodeJob& job) override {
    std::vector<NodeJob*> waiting;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      job.cancel.store(true, std::memory_order_relaxed);
      job.changed.notify_all();
      job.changed.wait(lock, [&] { return job.finished || !started(job); });
      for (Stretch* stretch : job.ready) {
        stretch->clear();
        free_.push_back(stretch);
      }
      job.ready.clear();
      for (std::unique_ptr<NodeJob>& other : jobs_) {
        if (other && other->waitingForTable) waiting.push_back(other.get());
      }
    }
    for (NodeJob* other : waiting) other->changed.notify_all();
    // A reading that stopped left its log open, for the stop at its turn.
    if (job.finished) closeQuietly(job);
  }

 private:
  std::size_t tablesLeft() const { return kTablesInFlight - all_.size() + free_.size(); }
  bool started(const NodeJob& job) const { return job.node < next_; }

  // The worker a table given back goes to: the turn's, or the one nearest
  // its turn while the turn's tables are left.
  NodeJob* nextToTakeATable() {
    NodeJob* turn = jobs_[static_cast<std::size_t>(turn_)].get();
    if (turn != nullptr && turn->waitingForTable) return turn;
    if (tablesLeft() <= kTablesForTheTurn) return nullptr;
    for (std::unique_ptr<NodeJob>& job : jobs_) {
      if (job && job->waitingForTable) return job.get();
    }
    return nullptr;
  }

  void work() {
    for (;;) {
      NodeJob* job = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        while (next_ < kNodeCount && !jobs_[static_cast<std::size_t>(next_)]) ++next_;
        if (stopping_ || next_ >= kNodeCount) return;
        job = jobs_[static_cast<std::size_t>(next_++)].get();
        if (job->cancel.load(std::memory_order_relaxed)) {
          job->end = JobEnd::Cancelled;
          job->opened = true;
          job->finished = true;
          job->changed.notify_all();
          continue;
        }
      }
      if (openJobLog(*job, *this)) readJobLog(*job, *this);
    }
  }

  std::array<std::unique_ptr<NodeJob>, kNodeCount> jobs_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;  // guards the jobs' hand-overs and the tables
  int next_ = 0;      // the next node a worker takes
  int turn_ = 0;      // the node whose turn it is
  bool stopping_ = false;
  std::vector<std::unique_ptr<Stretch>> all_;  // every table made, at most kTablesInFlight
  std::vector<Stretch*> free_;
};

// Every node's record as DW-LAST.DAT holds it now, for the workers to start
// from, read without a word: a file not there holds empty markers (as the
// first node's turn makes it), and a record that cannot be read is none
// (its node is read at its turn). Each turn reads its record again, as the
// scan does, and a worker started from another is stopped.
std::array<std::optional<MarkerRecord>, kNodeCount> markersToStartFrom(HostFiles& host) {
  std::array<std::optional<MarkerRecord>, kNodeCount> records;
  OpenResult opened = host.openFile(kMarkerFileName, readAccessOf(kRecordFileMode));
  if (isNotThere(opened.status)) {
    records.fill(MarkerRecord{});
    return records;
  }
  if (!opened.status.ok()) return records;
  std::vector<std::uint8_t> file(kMarkerFileSize);
  ReadResult read = host.readFile(opened.handle, file);
  host.closeFile(opened.handle);
  if (!read.status.ok()) return records;
  for (int node = 0; node < kNodeCount; ++node) {
    std::size_t at = static_cast<std::size_t>(markerOffset(node));
    if (at + kMarkerRecordSize > read.count) break;
    MarkerRecord record;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), kMarkerRecordSize, record.begin());
    if (!pointDamaged(record)) records[static_cast<std::size_t>(node)] = record;
  }
  return records;
}

bool scanInTurn(StageContext& context, CountStore& store, std::string_view homeDirectory,
                const HostProcess& process) {
  InTurn inTurn(context, store);
  ScannedLogs scanned;
  bool anyLog = false;
  for (int node = 0; node < kNodeCount; ++node) {
    MarkerRecord record = beginNodeScan(context, node);
    NodeJob job(context.files, process, node, record, nodeLogName(homeDirectory, node));
    openJobLog(job, inTurn);
    anyLog = scanNodeWithJob(context, store, homeDirectory, scanned, job, inTurn) || anyLog;
  }
  return anyLog;
}

bool scanOnWorkers(StageContext& context, CountStore& store, std::string_view homeDirectory,
                   const HostProcess& process, int threads) {
  std::array<std::optional<MarkerRecord>, kNodeCount> records = markersToStartFrom(context.files);
  std::array<std::unique_ptr<NodeJob>, kNodeCount> jobs;
  for (int node = 0; node < kNodeCount; ++node) {
    const std::optional<MarkerRecord>& record = records[static_cast<std::size_t>(node)];
    if (!record) continue;
    jobs[static_cast<std::size_t>(node)] = std::make_unique<NodeJob>(
        context.files, process, node, *record, nodeLogName(homeDirectory, node));
  }
  Workers workers(std::move(jobs), threads);
  ScannedLogs scanned;
  bool anyLog = false;
  for (int node = 0; node < kNodeCount; ++node) {
    MarkerRecord record = beginNodeScan(context, node);
    NodeJob* job = workers.jobFor(node, record);
    bool hasLog = job ? scanNodeWithJob(context, store, homeDirectory, scanned, *job, workers)
                      : scanNodeLog(context, store, homeDirectory, node, record, scanned);
    anyLog = hasLog || anyLog;
  }
  return anyLog;
}

}  // namespace

LogWorkerSetting logWorkerSetting(HostProcess& host) {
  std::string value = host.environment("DTW_LOG_WORKERS");
  if (value == "turn") return {LogWorkerSetting::Mode::InTurn, 0};
  int workers = 0;
  if (value.size() <= 2 && !value.empty() &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    workers = std::stoi(value);
  } else {
    workers = static_cast<int>(std::thread::hardware_concurrency());
  }
  workers = std::min(workers, kMostLogWorkers);
  if (workers <= 1 && value != "1") return {LogWorkerSetting::Mode::Off, 0};
  return {LogWorkerSetting::Mode::Parallel, workers};
}

bool scanNodes(StageContext& context, CountStore& store, std::string_view homeDirectory,
               const LogWorkerSetting& setting, const HostProcess& process) {
  switch (setting.mode) {
    case LogWorkerSetting::Mode::InTurn:
      return scanInTurn(context, store, homeDirectory, process);
    case LogWorkerSetting::Mode::Parallel:
      return scanOnWorkers(context, store, homeDirectory, process, setting.workers);
    case LogWorkerSetting::Mode::Off:
      break;
  }
  ScannedLogs scanned;
  bool anyLog = false;
  for (int node = 0; node < kNodeCount; ++node) {
    anyLog = scanNode(context, store, homeDirectory, node, scanned) || anyLog;
  }
  return anyLog;
}

}  // namespace dtw
