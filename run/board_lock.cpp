#include "run/board_lock.h"

#include "platform/status_words.h"

namespace dtw {
namespace {

HostStatus takeLock(StageContext& context, HostTerminal& clock, const std::string& name) {
  HostStatus status = context.files.lockExclusive(name);
  if (status.code != dos::kSharingViolation) return status;
  notice(context.console,
         "another run holds " + withHostPath(name, status.hostPath) + "; waiting for it to end");
  std::uint64_t start = clock.monotonicMillis();
  while (status.code == dos::kSharingViolation) {
    if (breakPending(context.console)) return status;
    if (clock.monotonicMillis() - start >= kLockWaitMillis) {
      status.hostText = "another run has held it for 10 minutes";
      return status;
    }
    clock.sleepMillis(kLockRetryMillis);
    status = context.files.lockExclusive(name);
  }
  return status;
}

// Whether the home's lock is taken before the working directory's: the one
// in the folder of the lower (device, inode) goes first. Every run sees
// the two folders alike, by whatever name it reaches them, and before
// either lock file is made: two runs whose working directory and home are
// each other's agree on the order. A folder the host cannot identify
// keeps the working directory's lock first.
bool homeLockFirst(HostFiles& files, std::string_view homeDirectory) {
  IdentityResult here = files.identifyName(".");
  IdentityResult home = files.identifyName(homeDirectory);
  if (!here.status.ok() || !home.status.ok()) return false;
  if (home.identity.device != here.identity.device) {
    return home.identity.device < here.identity.device;
  }
  return home.identity.inode < here.identity.inode;
}

}  // namespace

BoardLock takeBoardLocks(StageContext& context, HostTerminal& clock,
                         std::string_view homeDirectory) {
  std::string own(kLockFileName);
  if (homeDirectory.empty() || !context.files.findDirectory(homeDirectory).ok()) {
    return {own, takeLock(context, clock, own)};
  }
  std::string home = std::string(homeDirectory) + own;
  bool homeFirst = homeLockFirst(context.files, homeDirectory);
  BoardLock lock{homeFirst ? home : own, {}};
  lock.status = takeLock(context, clock, lock.name);
  if (!lock.status.ok()) return lock;
  lock.name = homeFirst ? own : home;
  lock.status = takeLock(context, clock, lock.name);
  return lock;
}

}  // namespace dtw
