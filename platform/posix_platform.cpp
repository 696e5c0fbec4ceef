#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace dtw {
namespace {

volatile std::sig_atomic_t breakSignal = 0;

void onBreakSignal(int) {
  breakSignal = 1;
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string join(const std::string& dir, std::string_view component) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(component);
  return path;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The entry of dir that spells component with other letter cases; the
// byte-wise smallest if several do, so that the choice never depends on the
// order the host lists a directory in.
std::string findIgnoringCase(const std::string& dir, std::string_view component) {
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return {};
  std::string best;
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (equalsIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
  }
  closedir(listing);
  return best;
}

}  // namespace

HostName resolveDosName(std::string_view dosName, const std::string& currentDir,
                        const std::function<std::string(char letter)>& driveRoot) {
  // A NUL can only come from a damaged file; cutting the name there could
  // name another file, which would then be rewritten.
  if (dosName.find('\0') != std::string_view::npos) return {{}, dos::kPathNotFound};
  std::string path;
  std::string_view rest = dosName;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    path = driveRoot(upper(rest[0]));
    if (path.empty()) return {{}, dos::kPathNotFound};
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest[0])) {
    path = "/";
  } else {
    path = currentDir;
  }
  std::vector<std::string_view> components;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    if (end > 0) components.push_back(rest.substr(0, end));
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  // Most names are spelled as on disk, or all but their last component is
  // (a listing read as ".txt" that is ".TXT"): the whole path and then its
  // directory are tried first, each component of an existing path being
  // exactly what the walk below would take for it.
  std::size_t walked = 0;
  std::string exact = path;
  for (std::string_view component : components) exact = join(exact, component);
  struct stat info;
  bool knownMissing = false;  // the next component's exact spelling is missing
  if (!components.empty()) {
    if (lstat(exact.c_str(), &info) == 0) return {exact, dos::kOk};
    if (errno == ENOENT) {
      std::string parent = path;
      for (std::size_t i = 0; i + 1 < components.size(); ++i) parent = join(parent, components[i]);
      if (components.size() == 1 || lstat(parent.c_str(), &info) == 0) {
        path = std::move(parent);
        walked = components.size() - 1;
        knownMissing = true;
      }
    }
  }
  for (; walked < components.size(); ++walked) {
    std::string_view component = components[walked];
    std::string exactHere = join(path, component);
    if (!knownMissing && (component == "." || component == ".." ||
                          lstat(exactHere.c_str(), &info) == 0 || errno != ENOENT)) {
      path = std::move(exactHere);
      continue;
    }
    knownMissing = false;
    // Of all spellings of a name the upper-case one is the byte-wise
    // smallest: when it is there, it is the one the search would find.
    std::string upperCase;
    for (char c : component) upperCase.push_back(upper(c));
    if (upperCase != component) {
      std::string upperHere = join(path, upperCase);
      if (lstat(upperHere.c_str(), &info) == 0) {
        path = std::move(upperHere);
        continue;
      }
    }
    std::string spelled = findIgnoringCase(path, component);
    path = spelled.empty() ? std::move(exactHere) : join(path, spelled);
  }
  if (path.empty()) path.push_back('.');
  return {path, dos::kOk};
}

int dosCodeFromErrno(int error, bool pathMissing) {
  switch (error) {
    case ENOENT:
      return pathMissing ? dos::kPathNotFound : dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return dos::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EROFS:
      return dos::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // beyond the file-size limit (ulimit -f): as full as a disk
      return dos::kDiskWriteError;
    case EBUSY:
    case ETXTBSY:
      return dos::kSharingViolation;
    default:
      return dos::kGeneralFailure;
  }
}

PosixPlatform::PosixPlatform(std::string currentDir) : currentDir_(std::move(currentDir)) {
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
  for (std::size_t fd = 0; fd < openPaths_.size(); ++fd) {
    if (!openPaths_[fd].empty()) ::close(static_cast<int>(fd));
  }
  if (lockFd_ >= 0) ::close(lockFd_);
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

HostName PosixPlatform::resolve(std::string_view dosName) {
  return resolveDosName(dosName, currentDir_, [this](char letter) {
    return environment(std::string("DOSDRIVE_") + letter);
  });
}

HostStatus PosixPlatform::failure(int error, const std::string& path) {
  bool pathMissing = false;
  if (error == ENOENT) {
    struct stat info;
    std::string parent = parentOf(path);
    pathMissing = stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
  }
  return {dosCodeFromErrno(error, pathMissing), path, std::strerror(error)};
}

const std::string& PosixPlatform::pathOf(FileHandle file) const {
  static const std::string unknown = "(no open file)";
  if (file < 0 || static_cast<std::size_t>(file) >= openPaths_.size()) return unknown;
  return openPaths_[static_cast<std::size_t>(file)];
}

static HostStatus unmapped(int code, std::string_view dosName) {
  return {code, std::string(dosName),
          code == dos::kPathNotFound ? "no such drive, or a NUL byte in the name" : ""};
}

OpenResult PosixPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name.code, dosName)};
  int access = dosMode & 7;
  int flags = access == 1 ? O_WRONLY : access == 2 ? O_RDWR : O_RDONLY;
  int fd = ::open(name.path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return {kNoHandle, failure(errno, name.path)};
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return {kNoHandle, failure(error, name.path)};
  }
  if (openPaths_.size() <= static_cast<std::size_t>(fd))
    openPaths_.resize(static_cast<std::size_t>(fd) + 1);
  openPaths_[static_cast<std::size_t>(fd)] = name.path;
  return {fd, {}};
}

OpenResult PosixPlatform::createFile(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name.code, dosName)};
  int fd = ::open(name.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {kNoHandle, failure(errno, name.path)};
  if (openPaths_.size() <= static_cast<std::size_t>(fd))
    openPaths_.resize(static_cast<std::size_t>(fd) + 1);
  openPaths_[static_cast<std::size_t>(fd)] = name.path;
  return {fd, {}};
}

ReadResult PosixPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    ssize_t got = ::read(file, into.data() + done, into.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {done, failure(errno, pathOf(file))};
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return {done, {}};
}

HostStatus PosixPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(file, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return failure(errno, pathOf(file));
    }
    if (put == 0) return {dos::kDiskWriteError, pathOf(file), "short write"};
    done += static_cast<std::size_t>(put);
  }
  return {};
}

HostStatus PosixPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  if (::lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) return failure(errno, pathOf(file));
  return {};
}

SizeResult PosixPlatform::fileSize(FileHandle file) {
  struct stat info;
  if (fstat(file, &info) != 0) return {0, failure(errno, pathOf(file))};
  return {static_cast<std::uint64_t>(info.st_size), {}};
}

HostStatus PosixPlatform::syncFile(FileHandle file) {
  if (::fsync(file) != 0) return failure(errno, pathOf(file));
  return {};
}

HostStatus PosixPlatform::closeFile(FileHandle file) {
  std::string path = pathOf(file);
  if (file >= 0 && static_cast<std::size_t>(file) < openPaths_.size()) {
    openPaths_[static_cast<std::size_t>(file)].clear();
  }
  if (::close(file) != 0 && errno != EINTR) return failure(errno, path);
  return {};
}

HostStatus PosixPlatform::eraseFile(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  if (::unlink(name.path.c_str()) != 0) return failure(errno, name.path);
  return {};
}

// Some file systems cannot sync a directory at all; what was done to its
// entries stands.
HostStatus PosixPlatform::syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure(errno, dir);
  int synced = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (synced != 0 && error != EINVAL && error != EROFS) return failure(error, dir);
  return {};
}

HostStatus PosixPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  HostName from = resolve(newName);
  if (from.code != dos::kOk) return unmapped(from.code, newName);
  HostName to = resolve(oldName);
  if (to.code != dos::kOk) return unmapped(to.code, oldName);
  struct stat old;
  if (::stat(to.path.c_str(), &old) == 0) {
    if (::chmod(from.path.c_str(), old.st_mode & 07777) != 0) return failure(errno, from.path);
    // Only a privileged run may give a file away; elsewhere the new file
    // stays ours, which is what the board had when we made it.
    if (::chown(from.path.c_str(), old.st_uid, old.st_gid) != 0) {
    }
  }
  if (::rename(from.path.c_str(), to.path.c_str()) != 0) return failure(errno, to.path);
  return syncDirectory(parentOf(to.path));
}

HostStatus PosixPlatform::syncDirectoryOf(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  return syncDirectory(parentOf(name.path));
}

std::string PosixPlatform::hostPathOf(std::string_view dosName) {
  return resolve(dosName).path;
}

HostStatus PosixPlatform::findDirectory(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  struct stat info;
  if (::stat(name.path.c_str(), &info) != 0) {
    int error = errno;
    return {dos::kPathNotFound, name.path, std::strerror(error)};
  }
  if (!S_ISDIR(info.st_mode)) return {dos::kPathNotFound, name.path, std::strerror(ENOTDIR)};
  return {};
}

// flock: the lock belongs to this open file, so nothing else the run opens
// or closes can let go of it, and it goes with the process. O_NONBLOCK, so
// that a FIFO put in the lock file's place cannot hold up the open.
HostStatus PosixPlatform::lockExclusive(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  if (lockFd_ < 0) {
    int fd = ::open(name.path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return failure(errno, name.path);
    lockFd_ = fd;
  }
  while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return {dos::kSharingViolation, name.path, "locked by another run"};
    }
    return failure(errno, name.path);
  }
  return {};
}

std::string PosixPlatform::environment(std::string_view name) {
  std::string wanted;
  for (char c : name) wanted.push_back(upper(c));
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

static void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // nobody left to read it
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PosixPlatform::writeStdout(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes);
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

bool PosixPlatform::breakRequested() {
  return breakSignal != 0;
}

void PosixPlatform::exitProcess(int code) {
  std::exit(code);
}

}  // namespace dtw
