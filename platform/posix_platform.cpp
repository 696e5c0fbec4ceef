#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "dos/ascii_case.h"

extern char** environ;

namespace dtw {
namespace {

std::atomic<int> breakSignal{0};

void onBreakSignal(int) {
  breakSignal.store(1, std::memory_order_relaxed);
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

using dos::lowerAscii;
using dos::upperAscii;

std::string upperCaseOf(std::string_view text) {
  std::string spelled;
  for (char c : text) spelled.push_back(upperAscii(c));
  return spelled;
}

std::string lowerCaseOf(std::string_view text) {
  std::string spelled;
  for (char c : text) spelled.push_back(lowerAscii(c));
  return spelled;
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

// A path is taken as it is spelled when it is there, or when the host
// cannot say (a file on the way, a folder that may not be searched): the
// open then fails with the host's own reason.
bool takenAsSpelled(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Where a DOS name starts on the host, and the part of it left to walk.
struct NameStart {
  std::string root;       // the host folder the components are in
  std::string_view rest;  // the components
  char drive = 0;         // the drive letter, if the name has one
  int code = dos::kOk;
  std::string why;
};

NameStart startOf(std::string_view dosName, const std::string& currentDir,
                  const std::function<std::string(char letter)>& driveRoot) {
  NameStart start;
  start.rest = dosName;
  if (dosName.size() >= 2 && dosName[1] == ':' && isLetter(dosName[0])) {
    start.drive = upperAscii(dosName[0]);
    start.root = driveRoot(start.drive);
    if (start.root.empty()) {
      start.code = dos::kPathNotFound;
      start.why = std::string("DOSDRIVE_") + start.drive + " is not set";
    }
    // One spelling of each folder, so that what the run learns of it is
    // found again: DOSDRIVE_C=/srv/bbs/ is /srv/bbs.
    while (start.root.size() > 1 && start.root.back() == '/') start.root.pop_back();
    start.rest.remove_prefix(2);
  } else if (!dosName.empty() && isSeparator(dosName[0])) {
    start.root = "/";
  } else {
    start.root = currentDir;
  }
  return start;
}

// The components of a name with "." and ".." taken from the name itself, as
// DOS does: false when a ".." would climb above the root of a drive, whose
// folder is all of the drive there is. In a host path or below the current
// folder a ".." with nothing of the name left to take back stays in the
// path for the host to follow, as it always has.
bool componentsOf(std::string_view rest, bool onDrive, std::vector<std::string_view>& components) {
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty() && components.back() != "..") {
        components.pop_back();
        continue;
      }
      if (onDrive) return false;
    }
    components.push_back(component);
  }
  return true;
}

void noteEntry(FolderSpellings::Folder& folder, std::string_view spelled) {
  std::vector<std::string>& spellings = folder[upperCaseOf(spelled)];
  auto at = std::lower_bound(spellings.begin(), spellings.end(), spelled);
  if (at == spellings.end() || *at != spelled) spellings.emplace(at, spelled);
}

// The spelling a folder read gives component: its own when the folder holds
// it, else the byte-wise smallest of its others, so that the choice never
// depends on the order the host lists a folder in; null when none.
const std::string* knownSpelling(const FolderSpellings::Folder& folder,
                                 std::string_view component) {
  auto entry = folder.find(upperCaseOf(component));
  if (entry == folder.end()) return nullptr;
  for (const std::string& spelled : entry->second) {
    if (spelled == component) return &spelled;
  }
  return &entry->second.front();
}

// A folder that cannot be read is taken as empty: what the run makes in it
// is noted as usual, anything else is looked for on the disk.
const FolderSpellings::Folder& readFolder(FolderSpellings& known, const std::string& dir) {
  ++known.reads;
  FolderSpellings::Folder& folder = known.folders[dir];
  folder.clear();
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return folder;
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") noteEntry(folder, name);
  }
  closedir(listing);
  return folder;
}

// The on-disk spelling of one component in the host folder dir, or empty
// when dir holds none. triedMissing is a host path already found missing.
// Of all spellings of a name the upper-case one is the byte-wise smallest:
// when it is there, it is the one a folder read would give.
std::string spellingIn(FolderSpellings& known, const std::string& dir, std::string_view component,
                       const std::string& triedMissing) {
  std::string upperCase = upperCaseOf(component);
  auto here = known.folders.find(dir);
  if (here != known.folders.end()) {
    if (const std::string* spelled = knownSpelling(here->second, component)) {
      std::string path = join(dir, *spelled);
      if (path != triedMissing && takenAsSpelled(path)) return *spelled;
      // Gone since the folder was read: read it again.
      known.folders.erase(here);
    } else {
      // Not there when the folder was read, nor made by the run since; a
      // node or the sysop may have made it meanwhile, in the spellings DOS
      // programs and host tools give names. A create must not add a second
      // spelling beside it.
      std::string spellings[] = {std::string(component), upperCase, lowerCaseOf(component)};
      for (std::size_t i = 0; i < std::size(spellings); ++i) {
        if (std::find(spellings, spellings + i, spellings[i]) != spellings + i) continue;
        std::string path = join(dir, spellings[i]);
        if (path != triedMissing && takenAsSpelled(path)) {
          noteEntry(here->second, spellings[i]);
          return spellings[i];
        }
      }
      return {};
    }
  }
  std::string exact = join(dir, component);
  if (exact != triedMissing && takenAsSpelled(exact)) return std::string(component);
  if (upperCase != component && takenAsSpelled(join(dir, upperCase))) return upperCase;
  const std::string* spelled = knownSpelling(readFolder(known, dir), component);
  return spelled == nullptr ? std::string() : *spelled;
}

// The host path of components below root, each in its on-disk spelling.
std::string spell(FolderSpellings& known, const std::string& root,
                  const std::vector<std::string_view>& components, Lookup lookup,
                  const std::string& foundMissing, HostName& name) {
  // What the run knows already, without asking the host: the spelling of
  // each component whose folder has been read, the others as spelled. Most
  // names are then right at once (DW-FILE.DAT, a log, a listing in a folder
  // spelled otherwise).
  std::string path = root;
  std::size_t next = 0;
  bool absent = false;  // a folder read lists no spelling of components[next]
  for (; next < components.size(); ++next) {
    std::string_view component = components[next];
    auto here = component == ".." ? known.folders.end() : known.folders.find(path);
    const std::string* spelled = nullptr;
    if (here != known.folders.end()) {
      spelled = knownSpelling(here->second, component);
      if (spelled == nullptr) {
        absent = true;
        break;
      }
    }
    path = join(path, spelled != nullptr ? std::string_view(*spelled) : component);
  }
  std::string triedMissing;
  if (!absent) {
    if (components.empty()) return path;
    if (lookup == Lookup::TrustKnown) {
      name.unchecked = true;
      return path;
    }
    if (path != foundMissing && takenAsSpelled(path)) return path;
    // Missing as spelled: the folders on the way usually are there (a
    // listing read as ".txt" that is ".TXT", a file about to be made), and
    // then only the last component is looked for.
    triedMissing = path;
    std::string parent = components.size() == 1 ? root : parentOf(path);
    struct stat info;
    if (components.size() == 1 || lstat(parent.c_str(), &info) == 0) {
      path = std::move(parent);
      next = components.size() - 1;
    } else {
      path = root;
      next = 0;
    }
  }
  for (; next < components.size(); ++next) {
    std::string_view component = components[next];
    std::string spelled = component == ".." ? std::string(component)
                                            : spellingIn(known, path, component, triedMissing);
    if (spelled.empty()) {
      // Every spelling looked for is missing, its own among them.
      name.missing = next + 1 == components.size();
      // Nothing is below a folder that is not there: the rest keeps its
      // spelling, which is what a create makes.
      for (; next < components.size(); ++next) path = join(path, components[next]);
      break;
    }
    path = join(path, spelled);
  }
  return path;
}

}  // namespace

void noteCreated(FolderSpellings& known, const std::string& path) {
  auto here = known.folders.find(parentOf(path));
  if (here != known.folders.end()) noteEntry(here->second, path.substr(path.find_last_of('/') + 1));
}

void noteRemoved(FolderSpellings& known, const std::string& path) {
  auto here = known.folders.find(parentOf(path));
  if (here == known.folders.end()) return;
  std::string spelled = path.substr(path.find_last_of('/') + 1);
  auto entry = here->second.find(upperCaseOf(spelled));
  if (entry == here->second.end()) return;
  std::erase(entry->second, spelled);
  if (entry->second.empty()) here->second.erase(entry);
}

HostName resolveDosName(std::string_view dosName, const std::string& currentDir,
                        const std::function<std::string(char letter)>& driveRoot,
                        FolderSpellings& known, Lookup lookup, const std::string& foundMissing) {
  // A NUL can only come from a damaged file; cutting the name there could
  // name another file, which would then be rewritten.
  if (dosName.find('\0') != std::string_view::npos) {
    return {{}, dos::kPathNotFound, "a NUL byte in the name"};
  }
  NameStart start = startOf(dosName, currentDir, driveRoot);
  if (start.code != dos::kOk) return {{}, start.code, start.why};
  std::vector<std::string_view> components;
  if (!componentsOf(start.rest, start.drive != 0, components)) {
    return {{},
            dos::kPathNotFound,
            std::string("a \"..\" above the root of drive ") + start.drive + ":"};
  }
  HostName name;
  name.path = spell(known, start.root, components, lookup, foundMissing, name);
  if (name.path.empty()) name.path.push_back('.');
  return name;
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
    case ENOMEM:
      return dos::kNotEnoughMemory;
    case EROFS:
      return dos::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // beyond the file-size limit (ulimit -f): as full as a disk
      return dos::kDiskWriteError;
    case EBUSY:
    case ETXTBSY:
      return dos::kSharingViolation;
    case EEXIST:
      return dos::kFileExists;
    default:
      return dos::kGeneralFailure;
  }
}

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
  for (std::size_t fd = 0; fd < openPaths_.size(); ++fd) {
    if (!openPaths_[fd].empty()) ::close(static_cast<int>(fd));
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
  // Any name asked about after an identity makes that identity too old to
  // stand for the file at a rename.
  identified_.valid = false;
  return resolveDosName(
      dosName, currentDir_,
      [this](char letter) { return environment(std::string("DOSDRIVE_") + letter); }, spellings_,
      lookup, foundMissing);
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

static HostStatus unmapped(const HostName& name, std::string_view dosName) {
  return {name.code, std::string(dosName), name.why};
}

// What a file that is not a regular one is, in the sysop's words.
static std::string notARegularFile(mode_t mode) {
  std::string what = S_ISFIFO(mode)   ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "not a file";
  return "not a regular file (" + what + ")";
}

static HostStatus refusedAsSpecial(mode_t mode, const std::string& path) {
  HostStatus status{dos::kAccessDenied, path, notARegularFile(mode)};
  status.specialFile = true;
  return status;
}

// Opens path, which must be a regular file. A FIFO, a device or a socket is
// never waited for: the open does not block (a FIFO with no writer would
// hold the run for ever, deaf to a break) and what it opened is refused.
// A socket, or a FIFO opened for writing with no reader, fails to open at
// all (ENXIO); what stands at the name then says why.
OpenResult PosixPlatform::openRegular(const std::string& path, int flags, bool* missing) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT && missing != nullptr) {
      *missing = true;
      return {kNoHandle, {}};
    }
    struct stat info;
    if ((error == ENXIO || error == ENODEV) && ::stat(path.c_str(), &info) == 0 &&
        !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      return {kNoHandle, refusedAsSpecial(info.st_mode, path)};
    }
    return {kNoHandle, failure(error, path)};
  }
  struct stat info;
  int statted = fstat(fd, &info);
  if (statted != 0 || !S_ISREG(info.st_mode)) {
    int error = errno;
    ::close(fd);
    if (statted != 0) return {kNoHandle, failure(error, path)};
    if (S_ISDIR(info.st_mode)) return {kNoHandle, failure(EISDIR, path)};
    return {kNoHandle, refusedAsSpecial(info.st_mode, path)};
  }
  // Reads and writes of a regular file wait as they always do. Of the
  // flags F_SETFL sets, only O_NONBLOCK was given.
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    int error = errno;
    ::close(fd);
    return {kNoHandle, failure(error, path)};
  }
  if (openPaths_.size() <= static_cast<std::size_t>(fd)) {
    openPaths_.resize(static_cast<std::size_t>(fd) + 1);
    openedAs_.resize(static_cast<std::size_t>(fd) + 1);
  }
  openPaths_[static_cast<std::size_t>(fd)] = path;
  openedAs_[static_cast<std::size_t>(fd)] = {true, info};
  return {fd, {}};
}

OpenResult PosixPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  // A name spelled as the run knows it is opened at once; only when nothing
  // is there is it looked for as resolve always does.
  HostName name = resolve(dosName, Lookup::TrustKnown);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name, dosName)};
  int access = dosMode & 7;
  int flags = access == 1 ? O_WRONLY : access == 2 ? O_RDWR : O_RDONLY;
  if (name.unchecked) {
    bool missing = false;
    OpenResult opened = openRegular(name.path, flags, &missing);
    if (!missing) return opened;
    name = resolve(dosName);
  }
  return openRegular(name.path, flags);
}

OpenResult PosixPlatform::createFile(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name, dosName)};
  OpenResult created = openRegular(name.path, O_RDWR | O_CREAT | O_TRUNC);
  if (created.status.ok()) noteMade(name.path, created.handle);
  return created;
}

void PosixPlatform::noteMade(const std::string& path, FileHandle file) {
  noteCreated(spellings_, path);
  const struct stat& info = openedAs_[static_cast<std::size_t>(file)].info;
  created_[path] = {info.st_mode, info.st_uid, info.st_gid};
}

// O_EXCL with O_CREAT never follows a symbolic link at the name, dangling
// or not (O_NOFOLLOW says so once more); what stands there says what the
// create of createFile would have met.
OpenResult PosixPlatform::createNewFile(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name, dosName)};
  OpenResult created = openRegular(name.path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (created.status.code == dos::kFileExists) {
    struct stat info;
    if (::lstat(name.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISLNK(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) return {kNoHandle, failure(EISDIR, name.path)};
      return {kNoHandle, refusedAsSpecial(info.st_mode, name.path)};
    }
    return created;
  }
  if (created.status.ok()) noteMade(name.path, created.handle);
  return created;
}

// Reads until `into` is full or the file ends, retrying a read a signal
// cut short; readSome(done) is one read or pread of what is left after
// `done` bytes. Gives how much was read and the errno that ended it, or 0.
template <typename ReadSome>
static std::pair<std::size_t, int> readFully(std::span<std::uint8_t> into, ReadSome readSome) {
  std::size_t done = 0;
  while (done < into.size()) {
    ssize_t got = readSome(done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {done, errno};
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return {done, 0};
}

ReadResult PosixPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                     std::span<std::uint8_t> into) {
  auto [done, error] = readFully(into, [&](std::size_t at) {
    return ::pread(file, into.data() + at, into.size() - at, static_cast<off_t>(offset + at));
  });
  if (error != 0) return {done, failure(error, pathOf(file))};
  return {done, {}};
}

ReadResult PosixPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  auto [done, error] = readFully(
      into, [&](std::size_t at) { return ::read(file, into.data() + at, into.size() - at); });
  if (error != 0) return {done, failure(error, pathOf(file))};
  return {done, {}};
}

HostStatus PosixPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  if (file >= 0 && static_cast<std::size_t>(file) < openedAs_.size()) {
    openedAs_[static_cast<std::size_t>(file)].valid = false;
  }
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
    openedAs_[static_cast<std::size_t>(file)].valid = false;
  }
  if (::close(file) != 0 && errno != EINTR) return failure(errno, path);
  return {};
}

HostStatus PosixPlatform::eraseFile(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name, dosName);
  int erased = ::unlink(name.path.c_str());
  int error = errno;
  created_.erase(name.path);
  if (erased == 0 || error == ENOENT) noteRemoved(spellings_, name.path);
  if (erased != 0) return failure(error, name.path);
  return {};
}

// unlink never follows a link.
HostStatus PosixPlatform::eraseEntry(std::string_view dosName) {
  return eraseFile(dosName);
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

HostStatus PosixPlatform::moveIntoPlace(std::string_view newName, std::string_view oldName,
                                        std::string& folder) {
  // The file replaced was usually identified by its name just before (the
  // check that it is still the one read): what that found gives its
  // permissions, with no second look. The names are taken as the run knows
  // them; when one of them is not there, the move is made again with both
  // looked for as resolve always does.
  Identified seen = std::move(identified_);
  identified_.valid = false;
  bool lookAgain = false;
  HostStatus moved = moveOnce(newName, oldName, Lookup::TrustKnown, seen, folder, lookAgain);
  if (!lookAgain) return moved;
  seen.valid = false;
  return moveOnce(newName, oldName, Lookup::Check, seen, folder, lookAgain);
}

HostStatus PosixPlatform::moveOnce(std::string_view newName, std::string_view oldName,
                                   Lookup lookup, const Identified& seen, std::string& folder,
                                   bool& lookAgain) {
  HostName from = resolve(newName, lookup);
  if (from.code != dos::kOk) return unmapped(from, newName);
  HostName to = resolve(oldName, lookup);
  if (to.code != dos::kOk) return unmapped(to, oldName);
  struct stat old;
  bool oldThere = false;
  if (seen.valid && seen.path == to.path) {
    old = seen.info;
    oldThere = true;
  } else {
    oldThere = ::stat(to.path.c_str(), &old) == 0;
    if (!oldThere && errno == ENOENT && to.unchecked) {
      lookAgain = true;
      return {};
    }
  }
  if (oldThere) {
    // A file the run made has the permissions and owner its create gave
    // it: those the file replaced has already are not given again. Set-ID
    // bits are always given, and then the owner too, as before: a write
    // or a chown may clear them.
    auto made = created_.find(from.path);
    bool plain = made != created_.end() && (old.st_mode & (S_ISUID | S_ISGID)) == 0;
    bool sameMode = plain && (made->second.mode & 07777) == (old.st_mode & 07777);
    bool sameOwner = plain && made->second.uid == old.st_uid && made->second.gid == old.st_gid;
    if (!sameMode && ::chmod(from.path.c_str(), old.st_mode & 07777) != 0) {
      if (errno == ENOENT && from.unchecked) {
        lookAgain = true;
        return {};
      }
      return failure(errno, from.path);
    }
    // Only a privileged run may give a file away; elsewhere the new file
    // stays ours, which is what the board had when we made it.
    if (!sameOwner && ::chown(from.path.c_str(), old.st_uid, old.st_gid) != 0) {
    }
  }
  if (::rename(from.path.c_str(), to.path.c_str()) != 0) {
    if (errno == ENOENT && (from.unchecked || to.unchecked)) {
      lookAgain = true;
      return {};
    }
    return failure(errno, to.path);
  }
  created_.erase(from.path);
  noteRemoved(spellings_, from.path);
  noteCreated(spellings_, to.path);
  folder = parentOf(to.path);
  return {};
}

HostStatus PosixPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  std::string folder;
  HostStatus moved = moveIntoPlace(newName, oldName, folder);
  if (!moved.ok()) return moved;
  return syncDirectory(folder);
}

HostStatus PosixPlatform::syncDirectoryOf(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name, dosName);
  return syncDirectory(parentOf(name.path));
}

HostStatus PosixPlatform::renameOver(std::string_view newName, std::string_view oldName) {
  std::string folder;
  return moveIntoPlace(newName, oldName, folder);
}

// One syncfs for each file system the names lie on. Measured on a board's
// disk (ext4 on a virtual disk; 1,800 listings, 15 MB in 200 folders,
// written beside themselves, flushed, renamed over the old ones, their
// folders made durable; median of 9 batches): 0.28 s this way, against
// 2.05 s for an fsync of each file and of its folder in turn, and 0.35 s
// (0.42 s) for the same fsyncs issued from 16 (4) threads with one fsync
// per folder. A syncfs also writes what other programs left unflushed on
// that file system: with 256 MB of it, 0.33 s against 0.35 s from 16
// threads. Most of what is left, alike in every way, is the renames.
SyncResult PosixPlatform::syncTogether(std::span<const std::string> dosNames) {
  std::vector<dev_t> synced;
  // Only the names' folders matter here, and a batch has several names in
  // each: a folder's file system is asked once.
  std::unordered_map<std::string, dev_t> folderDevices;
  for (std::size_t i = 0; i < dosNames.size(); ++i) {
    HostName name = resolve(dosNames[i], Lookup::TrustKnown);
    if (name.code != dos::kOk) return {i, unmapped(name, dosNames[i])};
    std::string folder = parentOf(name.path);
    auto known = folderDevices.find(folder);
    if (known != folderDevices.end() &&
        std::find(synced.begin(), synced.end(), known->second) != synced.end()) {
      continue;
    }
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
      if (errno != ENOENT || !name.unchecked) return {i, failure(errno, folder)};
      name = resolve(dosNames[i]);
      folder = parentOf(name.path);
      if (::stat(folder.c_str(), &info) != 0) return {i, failure(errno, folder)};
    }
    folderDevices.emplace(folder, info.st_dev);
    if (std::find(synced.begin(), synced.end(), info.st_dev) != synced.end()) continue;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {i, failure(errno, folder)};
    int done = ::syncfs(fd);
    int error = errno;
    ::close(fd);
    if (done != 0) return {i, failure(error, name.path)};
    synced.push_back(info.st_dev);
  }
  return {};
}

static FileIdentity identityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modifiedNanos = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                           static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  identity.links = static_cast<std::uint64_t>(info.st_nlink);
  identity.regular = S_ISREG(info.st_mode);
  return identity;
}

IdentityResult PosixPlatform::identifyFile(FileHandle file) {
  if (file >= 0 && static_cast<std::size_t>(file) < openedAs_.size() &&
      openedAs_[static_cast<std::size_t>(file)].valid) {
    OpenedAs& opened = openedAs_[static_cast<std::size_t>(file)];
    opened.valid = false;
    return {identityOf(opened.info), {}};
  }
  struct stat info;
  if (::fstat(file, &info) != 0) return {{}, failure(errno, pathOf(file))};
  return {identityOf(info), {}};
}

IdentityResult PosixPlatform::identifyName(std::string_view dosName) {
  HostName name = resolve(dosName, Lookup::TrustKnown);
  if (name.code != dos::kOk) return {{}, unmapped(name, dosName)};
  if (name.missing) return {{}, failure(ENOENT, name.path)};
  struct stat info;
  if (::stat(name.path.c_str(), &info) != 0) {
    if (errno != ENOENT || !name.unchecked) return {{}, failure(errno, name.path)};
    name = resolve(dosName);
    if (name.missing) return {{}, failure(ENOENT, name.path)};
    if (::stat(name.path.c_str(), &info) != 0) return {{}, failure(errno, name.path)};
  }
  identified_ = {true, name.path, info};
  return {identityOf(info), {}};
}

IdentityResult PosixPlatform::identifyEntry(std::string_view dosName) {
  HostName name = resolve(dosName, Lookup::TrustKnown);
  if (name.code != dos::kOk) return {{}, unmapped(name, dosName)};
  if (name.missing) return {{}, failure(ENOENT, name.path)};
  struct stat info;
  if (::lstat(name.path.c_str(), &info) != 0) {
    if (errno != ENOENT || !name.unchecked) return {{}, failure(errno, name.path)};
    name = resolve(dosName);
    if (name.missing) return {{}, failure(ENOENT, name.path)};
    if (::lstat(name.path.c_str(), &info) != 0) return {{}, failure(errno, name.path)};
  }
  IdentityResult identified{identityOf(info), {}};
  identified.identity.link = S_ISLNK(info.st_mode);
  return identified;
}

ResolvedName PosixPlatform::resolveLinks(std::string_view dosName) {
  ResolvedName resolved{std::string(dosName), false, {}};
  HostName name = resolve(dosName, Lookup::TrustKnown);
  if (name.code != dos::kOk || name.missing) return resolved;
  struct stat info;
  int looked = ::lstat(name.path.c_str(), &info);
  if (looked != 0 && errno == ENOENT && name.unchecked) {
    // Not there as the run knows it: looked for case-blind, the path just
    // tried not asked about again.
    std::string tried = name.path;
    name = resolve(dosName, Lookup::Check, tried);
    if (name.code != dos::kOk || name.missing) return resolved;
    looked = ::lstat(name.path.c_str(), &info);
  }
  if (looked != 0 || !S_ISLNK(info.st_mode)) return resolved;
  char* target = ::realpath(name.path.c_str(), nullptr);
  if (target == nullptr) {
    resolved.status = failure(errno, name.path);
    return resolved;
  }
  resolved.name = target;
  resolved.isLink = true;
  std::free(target);
  return resolved;
}

std::string PosixPlatform::hostPathOf(std::string_view dosName) {
  return resolve(dosName).path;
}

HostStatus PosixPlatform::findDirectory(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name, dosName);
  struct stat info;
  if (::stat(name.path.c_str(), &info) != 0) {
    int error = errno;
    return {dos::kPathNotFound, name.path, std::strerror(error)};
  }
  if (!S_ISDIR(info.st_mode)) return {dos::kPathNotFound, name.path, std::strerror(ENOTDIR)};
  return {};
}

// The lock file opened as the host's lock needs it: read-only, since flock
// takes an exclusive lock on any open file (one another user owns and keeps
// read-only then serves too), and never through a symbolic link at its name,
// which could make the run create or lock a file it names anywhere. Made
// exclusively when missing. O_NONBLOCK, so that a FIFO put in its place
// cannot hold up the open. Returns the descriptor, or -1 with errno set
// (ELOOP for a link at the name).
static int openLockFile(const std::string& path, int access) {
  int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int tries = 0; tries < 3; ++tries) {
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // O_EXCL makes nothing where anything stands, a dangling link included.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // made and removed by others at every try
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
  if (fd < 0) {
    int error = errno;
    struct stat link;
    if (error == ELOOP && ::lstat(name.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return {dos::kAccessDenied, name.path, kLockLinkRefused};
    }
    return failure(error, name.path);
  }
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
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno == EBADF) {
    // A file system that locks with byte ranges (NFS) wants a file open for
    // writing for an exclusive lock: only there is it opened so.
    ::close(fd);
    fd = openLockFile(name.path, O_RDWR);
    if (fd < 0) return failure(errno, name.path);
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
  }
  if (locked != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return {dos::kSharingViolation, name.path, "locked by another run"};
    return failure(error, name.path);
  }
  locks_.push_back({fd, info.st_dev, info.st_ino});
  return {};
}

std::string PosixPlatform::environment(std::string_view name) {
  std::string wanted;
  for (char c : name) wanted.push_back(upperAscii(c));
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

void PosixPlatform::exitProcess(int code) {
  std::exit(code);
}

}  // namespace dtw
