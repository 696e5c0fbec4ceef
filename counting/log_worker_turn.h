// A node's turn when a log worker read its log (log_workers.h): on the
// run's thread, everything the node's scan does but the reading, in the
// scan's order, the worker's stretches counted into the store and its stop
// made where the scan's own would have stopped.
#pragma once

#include <string_view>

#include "counting/log_worker_job.h"
#include "fileio/stage_context.h"
#include "sharedtext/text_reader.h"
#include "store/count_store.h"

namespace dtw {

// A stretch at its turn: its warnings, its counts, its lines' spinner
// steps. Only the node's first count can stop the run (the store is read or
// made there), and the lines up to it came in a stretch of their own: the
// spinner then stands where the scan's own would.
void countStretch(StageContext& context, CountStore& store, const Stretch& stretch);

// Node's turn, its log read by `job`: what scanNodeLog does, in its order.
bool scanNodeWithJob(StageContext& context, CountStore& store, std::string_view homeDirectory,
                     ScannedLogs& scanned, NodeJob& job, TurnSource& source);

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

}  // namespace dtw
