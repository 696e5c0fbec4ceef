// One node's log as a log worker reads it (log_workers.h): the job the
// worker and the node's turn share, the stretches the worker counts into,
// and the worker's reading of the log, which keeps what stops it for the
// turn instead of ending the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "counting/download_table.h"
#include "counting/node_scan_parts.h"
#include "fileio/stage_context.h"
#include "formats/marker_file.h"
#include "platform/files_wrapper.h"
#include "sharedtext/shared_text_file.h"

namespace dtw {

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

// The log opened and its host file identified. Returns whether it is to
// be read.
bool openJobLog(NodeJob& job, StretchChannel& channel);

// Reads the open log to its end, or to what stops it.
void readJobLog(NodeJob& job, StretchChannel& channel);

// The log closed, a failure unsaid: the job's counts are dropped anyway.
void closeQuietly(NodeJob& job);

}  // namespace dtw
