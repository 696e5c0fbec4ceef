// The faults a test puts in a run's file operations: by kind (the nth
// operation of a kind whose name holds a text, failed with a DOS code of
// the test's choice), or by place in the whole run (the kth operation,
// alone or with every later one, failed as the host fails that kind).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tests/support/disk_operations.h"

namespace dtw::testing {

// Which operations of a run a whole-run fault fails: the kth alone, or the
// kth and every one after it (a disk that went away for good).
enum class FaultSpan { Once, FromThenOn };

class FaultInjection {
 public:
  // Fails the nth (1-based) operation of kind op whose DOS name contains
  // nameContains (empty: any name) with DOS code `code`.
  void failOn(Op op, int nth, int code, std::string nameContains = {});
  // Fails the kth (1-based) file operation of the run, and with
  // FromThenOn every later one too.
  void failOperation(int k, FaultSpan span) {
    wholeRunFrom_ = k;
    wholeRunSpan_ = span;
  }
  // Every fault forgotten, as at the end of a run's process.
  void clear() {
    byKind_.clear();
    wholeRunFrom_ = 0;
  }

  // The kth operation of the run, of kind op on dosName, is made: the
  // fault it fails with, or a success. hostPath is the host path of
  // dosName, asked only for a fault of the whole run.
  template <typename HostPath>
  HostStatus faultOf(Op op, std::string_view dosName, int k, HostPath hostPath) {
    HostStatus status = byKind(op, dosName);
    if (status.ok() && failsWholeRun(k)) status = asTheHostFails(op, hostPath());
    return status;
  }

 private:
  struct ByKind {
    Op op;
    int nth;
    int code;
    std::string nameContains;
    int seen = 0;
  };
  HostStatus byKind(Op op, std::string_view dosName);
  bool failsWholeRun(int k) const {
    return wholeRunFrom_ > 0 &&
           (k == wholeRunFrom_ || (wholeRunSpan_ == FaultSpan::FromThenOn && k > wholeRunFrom_));
  }
  // What the host reports when an operation of this kind fails for reasons
  // of its own, mapped and worded as the host's platform does.
  static HostStatus asTheHostFails(Op op, std::string hostPath);

  std::vector<ByKind> byKind_;
  int wholeRunFrom_ = 0;  // 0: no whole-run fault
  FaultSpan wholeRunSpan_ = FaultSpan::Once;
};

}  // namespace dtw::testing
