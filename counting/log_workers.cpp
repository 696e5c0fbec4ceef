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
#include "counting/log_worker_job.h"
#include "counting/log_worker_turn.h"
#include "counting/node_scan.h"
#include "counting/node_scan_parts.h"
#include "formats/marker_file.h"
#include "recordfiles/marker_file_io.h"

namespace dtw {
namespace {

// The tables in flight among all workers at most (80 of 2048 names are
// 2.5 MiB, and each worker's lookup of the table it fills 16 KiB more), and
// the last of them, which only the worker of the node whose turn it is may
// take: a worker ahead never takes what the node now counted needs to go
// on. The more tables, the further the workers read ahead of the turns.
constexpr std::size_t kTablesInFlight = 80;
constexpr std::size_t kTablesForTheTurn = 2;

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
  std::array<std::optional<MarkerRecord>, kNodeCount> records = peekMarkerRecords(context.files);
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
