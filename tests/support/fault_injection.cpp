#include "tests/support/fault_injection.h"

#include <cerrno>

#include "tests/support/host_errors.h"

namespace dtw::testing {
namespace {

// What a host says when an operation of this kind fails for reasons of its
// own: a disk error under a read, a full disk under a write or a flush, and
// a refusal of the name for the operations that need the directory's say.
// lseek on a regular file fails only with EINVAL (or EOVERFLOW); fstat,
// close and a directory's fsync report the disk's EIO (close does on
// network file systems that write back at the close).
int hostErrorFor(Op op) {
  switch (op) {
    case Op::Open:
    case Op::Create:
    case Op::Erase:
    case Op::Replace:
    case Op::Lock:
    case Op::Links:
      return EACCES;
    case Op::Write:
    case Op::Sync:
      return ENOSPC;
    case Op::Seek:
      return EINVAL;
    case Op::Read:
    case Op::Size:
    case Op::Close:
    case Op::SyncDir:
    case Op::SyncAll:
    case Op::Identify:
      return EIO;
  }
  return EIO;
}

}  // namespace

void FaultInjection::failOn(Op op, int nth, int code, std::string nameContains) {
  byKind_.push_back(ByKind{op, nth, code, std::move(nameContains)});
}

// A replace failed with code 32 is a file another program holds open.
HostStatus FaultInjection::byKind(Op op, std::string_view dosName) {
  for (ByKind& fault : byKind_) {
    if (fault.op != op || dosName.find(fault.nameContains) == std::string_view::npos) continue;
    if (++fault.seen == fault.nth) {
      HostStatus status{fault.code, std::string(dosName), "injected fault"};
      status.heldOpen = op == Op::Replace && fault.code == dos::kSharingViolation;
      return status;
    }
  }
  return {};
}

HostStatus FaultInjection::asTheHostFails(Op op, std::string hostPath) {
  return hostStatus(hostErrorFor(op), false, std::move(hostPath));
}

}  // namespace dtw::testing
