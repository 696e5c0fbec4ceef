// What a test has happen right before an operation of a run is made: what
// another program does to the board's files meanwhile.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "tests/support/disk_operations.h"

namespace dtw::testing {

class OperationHooks {
 public:
  // Runs action right before the nth (1-based) operation of kind op.
  void before(Op op, int nth, std::function<void()> action) {
    hooks_.push_back(Hook{op, nth, std::move(action)});
  }
  // An operation of kind op is about to be made.
  void reached(Op op) {
    for (Hook& hook : hooks_) {
      if (hook.op == op && ++hook.seen == hook.nth) hook.action();
    }
  }

 private:
  struct Hook {
    Op op;
    int nth;
    std::function<void()> action;
    int seen = 0;
  };
  std::vector<Hook> hooks_;
};

}  // namespace dtw::testing
