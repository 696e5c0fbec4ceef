#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "dos/ascii_case.h"
#include "platform/posix_platform.h"

extern char** environ;

namespace dtw {
namespace {

std::atomic<int> breakSignal{0};

void onBreakSignal(int) {
  breakSignal.store(1, std::memory_order_relaxed);
}

}  // namespace

PosixPlatform::PosixPlatform(std::string currentDir) : currentDir_(std::move(currentDir)) {
  watchBreakWord(breakSignal);
  // Names in the current directory resolve to absolute host paths, so that
  // a message about DW-FILE.DAT or TOPDOWNS.NEW says where the file is: a
  // cron job's current directory is nowhere in its log.
  if (currentDir_.empty()) {
    if (char* here = ::getcwd(nullptr, 0)) {
      currentDir_ = here;
      std::free(here);
    }
  }
}

PosixPlatform::~PosixPlatform() {
  for (std::size_t fd = 0; fd < files_.size(); ++fd) {
    if (!files_[fd].path.empty()) ::close(static_cast<int>(fd));
  }
  for (const HeldLock& held : locks_) ::close(held.fd);
}

void PosixPlatform::installBreakHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed pipe on stdout must not kill the run between two file writes,
  // nor a file-size limit: the write fails with EFBIG, a full disk's stop.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A break that came before this point waits, blocked, to be caught now.
  sigset_t breaks;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &breaks, nullptr);
}

HostName PosixPlatform::resolve(std::string_view dosName, Lookup lookup,
                                const std::string& foundMissing) {
  return resolveDosName(
      dosName, currentDir_,
      [this](char letter) { return environment(std::string("DOSDRIVE_") + letter); }, known_,
      lookup, foundMissing);
}

// The lock file opened as the host's lock needs it: read-only, since flock
// takes an exclusive lock on any open file (one another user owns and keeps
// read-only then serves too), and never through a symbolic link at its name,
// which could make the run create or lock a file it names anywhere. Made
// exclusively when missing. O_NONBLOCK, so that a FIFO put in its place
// cannot hold up the open. Returns the descriptor, or -1 with errno set
// (ELOOP for a link at the name).
// What to do about a lock file this process may not open: one a run as
// another user (root, with its umask) left behind.
static std::string lockFileMending(const struct stat& info) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return " (it is owned by uid " + std::to_string(info.st_uid) + ", gid " +
         std::to_string(info.st_gid) + ", mode " + mode +
         "); give it to the board's user (chown) or let others read it (chmod 644), or remove "
         "it while no run is going";
}

static int openLockFile(const std::string& path, int access) {
  int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int tries = 0; tries < 3; ++tries) {
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // O_EXCL makes nothing where anything stands, a dangling link included.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      struct stat made;
      if (::fstat(fd, &made) == 0) giveToBoard(fd, path, made);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  return -1;  // made and removed by others at every try
}

// Why the lock file could not be opened: a link at its name is refused, and
// a lock file the run may not open says how to mend it.
HostStatus PosixPlatform::lockFileRefused(int error, const std::string& path) {
  struct stat link;
  if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    return {dos::kAccessDenied, path, kLockLinkRefused};
  }
  HostStatus status = failure(error, path);
  if (error == EACCES && ::lstat(path.c_str(), &link) == 0 && S_ISREG(link.st_mode)) {
    status.hostText += lockFileMending(link);
  }
  return status;
}

// An exclusive flock of the lock file open as fd, without waiting: 0, or
// the errno. A file system that locks with byte ranges (NFS) wants a file
// open for writing for an exclusive lock: only there is it opened again
// so, in fd (-1 when that open failed).
static int flockAtOnce(int& fd, const std::string& path) {
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno == EBADF) {
    ::close(fd);
    fd = openLockFile(path, O_RDWR);
    if (fd < 0) return errno;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
  }
  return locked == 0 ? 0 : errno;
}

// flock: the lock belongs to this open file, so nothing else the run opens
// or closes can let go of it, and it goes with the process. A file this
// process holds the lock of already, under any name, is held: a home
// directory that is the current one by another path takes no second lock,
// which the run's own first one would keep from it for ever.
HostStatus PosixPlatform::lockExclusive(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name, dosName);
  int fd = openLockFile(name.path, O_RDONLY);
  if (fd < 0) return lockFileRefused(errno, name.path);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return failure(error, name.path);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return failure(EISDIR, name.path);
    return refusedAsSpecial(info.st_mode, name.path);
  }
  for (const HeldLock& held : locks_) {
    if (held.device == info.st_dev && held.inode == info.st_ino) {
      ::close(fd);
      return {};
    }
  }
  if (int error = flockAtOnce(fd, name.path); error != 0) {
    if (fd >= 0) ::close(fd);
    if (error == EWOULDBLOCK) return {dos::kSharingViolation, name.path, "locked by another run"};
    return failure(error, name.path);
  }
  locks_.push_back({fd, info.st_dev, info.st_ino});
  return {};
}

std::string PosixPlatform::environment(std::string_view name) {
  std::string wanted;
  for (char c : name) wanted.push_back(dos::upperAscii(c));
  wanted.push_back('=');
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, wanted.c_str(), wanted.size()) == 0) return *entry + wanted.size();
  }
  return {};
}

bool PosixPlatform::stdoutIsTerminal() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
}

// A write that fails or takes nothing ends it: nobody is left to read
// (a closed pipe), or there is no room (a full disk).
static HostStatus writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return {dos::kDiskWriteError, {}, std::strerror(errno)};
    if (put == 0) return {dos::kDiskWriteError, {}, {}};
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

HostStatus PosixPlatform::putStdout(std::string_view bytes) {
  return writeAll(STDOUT_FILENO, bytes);
}

void PosixPlatform::writeStderr(std::string_view bytes) {
  writeAll(STDERR_FILENO, bytes);
}

std::uint64_t PosixPlatform::monotonicMillis() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void PosixPlatform::sleepMillis(std::uint32_t millis) {
  timespec wait{static_cast<time_t>(millis / 1000u), static_cast<long>(millis % 1000u) * 1000000L};
  // A break's signal ends the sleep early (EINTR): the caller then sees it.
  ::nanosleep(&wait, nullptr);
}

void PosixPlatform::exitProcess(int code) {
  std::exit(code);
}

}  // namespace dtw
