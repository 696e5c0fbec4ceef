#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/posix_platform.h"

namespace dtw {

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

HostStatus PosixPlatform::failure(int error, const std::string& path) {
  bool pathMissing = false;
  if (error == ENOENT) {
    struct stat info;
    std::string parent = parentOf(path);
    pathMissing = stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
  }
  return {dosCodeFromErrno(error, pathMissing), path, std::strerror(error)};
}

void giveToBoard(int fd, const std::string& path) {
  // The owner first: a change of owner may clear mode bits.
  struct stat folder;
  if (::geteuid() == 0 && ::stat(parentOf(path).c_str(), &folder) == 0 &&
      ::fchown(fd, folder.st_uid, folder.st_gid) != 0) {
  }
  if (::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0) {
  }
}

const std::string& PosixPlatform::pathOf(FileHandle file) const {
  static const std::string unknown = "(no open file)";
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return unknown;
  return files_[static_cast<std::size_t>(file)].path;
}

PosixPlatform::OpenFile* PosixPlatform::fileAt(FileHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return nullptr;
  return &files_[static_cast<std::size_t>(file)];
}

HostStatus PosixPlatform::unmapped(const HostName& name, std::string_view dosName) {
  HostStatus status{name.code, std::string(dosName), name.why};
  status.unmappedDrive = name.unmappedDrive;
  return status;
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

HostStatus PosixPlatform::refusedAsSpecial(mode_t mode, const std::string& path) {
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
  if (files_.size() <= static_cast<std::size_t>(fd))
    files_.resize(static_cast<std::size_t>(fd) + 1);
  files_[static_cast<std::size_t>(fd)] = {path, true, info};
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

// A file that was there keeps its owner and mode: only one made anew is
// given to the board.
OpenResult PosixPlatform::createFile(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name, dosName)};
  struct stat before;
  bool wasThere = ::lstat(name.path.c_str(), &before) == 0;
  OpenResult created = openRegular(name.path, O_RDWR | O_CREAT | O_TRUNC);
  if (created.status.ok()) noteMade(name.path, created.handle, !wasThere);
  return created;
}

void PosixPlatform::noteMade(const std::string& path, FileHandle file, bool madeAnew) {
  struct stat& info = files_[static_cast<std::size_t>(file)].openedAs;
  if (madeAnew) {
    giveToBoard(file, path);
    // What the create gave it, as it is now: a replace compares with it.
    if (::fstat(file, &info) != 0) {
      known_.noteCreated(path);
      return;
    }
  }
  known_.noteCreated(path, CreatedAs{info.st_mode, info.st_uid, info.st_gid});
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
  if (created.status.ok()) noteMade(name.path, created.handle, true);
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
  if (OpenFile* open = fileAt(file)) open->openedAsValid = false;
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
  if (OpenFile* open = fileAt(file)) *open = {};
  if (::close(file) != 0 && errno != EINTR) return failure(errno, path);
  return {};
}

namespace {

FileIdentity identityOf(const struct stat& info) {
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

}  // namespace

IdentityResult PosixPlatform::identifyFile(FileHandle file) {
  OpenFile* open = fileAt(file);
  if (open != nullptr && open->openedAsValid) {
    open->openedAsValid = false;
    return {identityOf(open->openedAs), {}};
  }
  struct stat info;
  if (::fstat(file, &info) != 0) return {{}, failure(errno, pathOf(file))};
  return {identityOf(info), {}};
}

// What stands at dosName: with followLinks the file a link leads to, else
// the entry itself, a link marked as such. A name the cache trusted and that is gone is looked up
// once more.
IdentityResult PosixPlatform::identifyAt(std::string_view dosName, bool followLinks) {
  HostName name = resolve(dosName, Lookup::TrustKnown);
  if (name.code != dos::kOk) return {{}, unmapped(name, dosName)};
  if (name.missing) return {{}, failure(ENOENT, name.path)};
  struct stat info;
  auto statAt = [&](const std::string& path) {
    return followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  };
  if (statAt(name.path) != 0) {
    if (errno != ENOENT || !name.unchecked) return {{}, failure(errno, name.path)};
    name = resolve(dosName);
    if (name.missing) return {{}, failure(ENOENT, name.path)};
    if (statAt(name.path) != 0) return {{}, failure(errno, name.path)};
  }
  IdentityResult identified{identityOf(info), {}};
  if (!followLinks) identified.identity.link = S_ISLNK(info.st_mode);
  return identified;
}

IdentityResult PosixPlatform::identifyName(std::string_view dosName) {
  return identifyAt(dosName, /*followLinks=*/true);
}

IdentityResult PosixPlatform::identifyEntry(std::string_view dosName) {
  return identifyAt(dosName, /*followLinks=*/false);
}

// Any two names of a folder that are equal but for ASCII case are two
// spellings (Dir1.txt beside DIR1.TXT as much as dir1.txt): the folder is
// read whole once, and what it lists is taken as it stands. A folder that
// lists no spelling of the name at all could not be read: there the
// spellings DOS programs and host tools give names are looked for, the
// name's upper-case and lower-case ones. One that is the very file found
// (a file system whose names ignore case) is no second spelling.
bool PosixPlatform::otherSpellingsOf(const std::string& path, const struct stat& info) {
  std::string folder = parentOf(path);
  std::string spelled(leafOf(path));
  const KnownFolder* here = known_.listed(folder);
  if (here == nullptr) here = &readFolder(known_, folder);
  auto entry = here->spellings.find(upperCaseOf(spelled));
  if (entry != here->spellings.end()) return entry->second.size() > 1;
  for (const std::string& other : {upperCaseOf(spelled), lowerCaseOf(spelled)}) {
    if (other == spelled) continue;
    struct stat found;
    if (::lstat(join(folder, other).c_str(), &found) == 0 &&
        (found.st_dev != info.st_dev || found.st_ino != info.st_ino)) {
      return true;
    }
  }
  return false;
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
  if (looked != 0) return resolved;
  resolved.otherSpellings = otherSpellingsOf(name.path, info);
  if (!S_ISLNK(info.st_mode)) return resolved;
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

}  // namespace dtw
