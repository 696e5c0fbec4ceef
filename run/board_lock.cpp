/*
 * Takes one or two lock files in turn, trying a held one again until it is free, a break comes or
 * the wait runs out.
 */
#include "run/board_lock.h"

namespace dtw {
namespace {

HostStatus takeLock(Platform& host, Console& console, const std::string& name) {
  HostStatus status = host.lockExclusive(name);
  if (status.code != dos::kSharingViolation) return status;
  std::string where(name);
  if (!status.hostPath.empty() && status.hostPath != name) {
    where.append(" (").append(status.hostPath).append(")");
  }
  notice(console, "another run holds " + where + "; waiting for it to end");
  std::uint64_t start = host.monotonicMillis();
  while (status.code == dos::kSharingViolation) {
    // The status is still the sharing violation, so the caller sees a lock not taken.
    if (host.breakRequested()) return status;
    if (host.monotonicMillis() - start >= kLockWaitMillis) {
      status.hostText = "another run has held it for 10 minutes";
      return status;
    }
    host.sleepMillis(kLockRetryMillis);
    status = host.lockExclusive(name);
  }
  return status;
}

}  // namespace

BoardLock takeBoardLocks(Platform& host, Console& console, std::string_view homeDirectory) {
  BoardLock lock{std::string(kLockFileName), takeLock(host, console, std::string(kLockFileName))};
  if (!lock.status.ok() || homeDirectory.empty()) return lock;
  if (!host.findDirectory(homeDirectory).ok()) return lock;
  // Joined as it stands, so homeDirectory must end in a separator. From here on the result names
  // this lock, whether or not it is taken.
  lock.name = std::string(homeDirectory) + std::string(kLockFileName);
  lock.status = takeLock(host, console, lock.name);
  return lock;
}

}  // namespace dtw
