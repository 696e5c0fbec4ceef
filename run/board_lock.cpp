#include "run/board_lock.h"

#include <string>

namespace dtw {

HostStatus takeBoardLock(Console& console) {
  Platform& host = *console.host;
  HostStatus status = host.lockExclusive(kLockFileName);
  if (status.code != dos::kSharingViolation) return status;
  std::string where(kLockFileName);
  if (!status.hostPath.empty()) where.append(" (").append(status.hostPath).append(")");
  notice(console, "another run holds " + where + "; waiting for it to end");
  std::uint64_t start = host.monotonicMillis();
  while (status.code == dos::kSharingViolation) {
    if (host.breakRequested()) return status;
    if (host.monotonicMillis() - start >= kLockWaitMillis) {
      status.hostText = "another run has held it for 10 minutes";
      return status;
    }
    host.sleepMillis(kLockRetryMillis);
    status = host.lockExclusive(kLockFileName);
  }
  return status;
}

}  // namespace dtw
