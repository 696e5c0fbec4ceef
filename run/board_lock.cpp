#include "run/board_lock.h"

#include "platform/status_words.h"

namespace dtw {
namespace {

HostStatus takeLock(Platform& host, Console& console, const std::string& name) {
  HostStatus status = host.lockExclusive(name);
  if (status.code != dos::kSharingViolation) return status;
  notice(console,
         "another run holds " + withHostPath(name, status.hostPath) + "; waiting for it to end");
  std::uint64_t start = host.monotonicMillis();
  while (status.code == dos::kSharingViolation) {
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

// Whether the home's lock is taken before the working directory's: the one
// in the folder of the lower (device, inode) goes first. Every run sees
// the two folders alike, by whatever name it reaches them, and before
// either lock file is made: two runs whose working directory and home are
// each other's agree on the order. A folder the host cannot identify
// keeps the working directory's lock first.
bool homeLockFirst(Platform& host, std::string_view homeDirectory) {
  IdentityResult here = host.identifyName(".");
  IdentityResult home = host.identifyName(homeDirectory);
  if (!here.status.ok() || !home.status.ok()) return false;
  if (home.identity.device != here.identity.device) {
    return home.identity.device < here.identity.device;
  }
  return home.identity.inode < here.identity.inode;
}

}  // namespace

BoardLock takeBoardLocks(Platform& host, Console& console, std::string_view homeDirectory) {
  std::string own(kLockFileName);
  if (homeDirectory.empty() || !host.findDirectory(homeDirectory).ok()) {
    return {own, takeLock(host, console, own)};
  }
  std::string home = std::string(homeDirectory) + own;
  bool homeFirst = homeLockFirst(host, homeDirectory);
  BoardLock lock{homeFirst ? home : own, {}};
  lock.status = takeLock(host, console, lock.name);
  if (!lock.status.ok()) return lock;
  lock.name = homeFirst ? own : home;
  lock.status = takeLock(host, console, lock.name);
  return lock;
}

}  // namespace dtw
