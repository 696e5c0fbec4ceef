#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// The owner and group of the folder dir, asked once a run where known
// keeps them.
static std::optional<FolderOwner> ownerOf(const std::string& dir, KnownFolders* known) {
  if (known != nullptr) {
    if (const std::optional<FolderOwner>& owner = known->at(dir).owner) return owner;
  }
  struct stat folder;
  if (::stat(dir.c_str(), &folder) != 0) return std::nullopt;
  FolderOwner owner{folder.st_uid, folder.st_gid};
  if (known != nullptr) known->at(dir).owner = owner;
  return owner;
}

bool giveToBoard(int fd, const std::string& path, const struct stat& made, KnownFolders* known) {
  // The run's effective user does not change while it runs.
  static const bool asRoot = ::geteuid() == 0;
  constexpr mode_t kBoardMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
  bool changed = false;
  // The owner first: a change of owner may clear mode bits.
  if (asRoot) {
    std::optional<FolderOwner> folder = ownerOf(parentOf(path), known);
    if (folder && (folder->uid != made.st_uid || folder->gid != made.st_gid)) {
      changed = ::fchown(fd, folder->uid, folder->gid) == 0;
    }
  }
  if (changed || (made.st_mode & 07777) != kBoardMode) {
    changed = ::fchmod(fd, kBoardMode) == 0 || changed;
  }
  return changed;
}

std::string PosixPlatform::pathOf(FileHandle file) const {
  std::lock_guard<std::mutex> lock(filesMutex_);
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return "(no open file)";
  return files_[static_cast<std::size_t>(file)].path;
}

PosixPlatform::OpenFile* PosixPlatform::fileAt(FileHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return nullptr;
  OpenFile& open = files_[static_cast<std::size_t>(file)];
  return open.path.empty() ? nullptr : &open;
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
  // O_NONBLOCK stays on: reads and writes of a regular file wait as they
  // always do whatever it says (see waitsFromNowOn), and taking it off
  // would be a call of its own at every open.
  std::lock_guard<std::mutex> lock(filesMutex_);
  if (files_.size() <= static_cast<std::size_t>(fd))
    files_.resize(static_cast<std::size_t>(fd) + 1);
  files_[static_cast<std::size_t>(fd)] = {
      .path = path,
      .openedAsValid = true,
      .openedAs = info,
      .knownEnd = static_cast<std::uint64_t>(info.st_size),
  };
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
  // What the create gave it, as it is now: a replace compares with it.
  if (madeAnew && giveToBoard(file, path, info, &known_)) {
    if (::fstat(file, &info) != 0) {
      known_.noteCreated(path);
      return;
    }
  }
  known_.noteCreated(path, CreatedAs{info.st_mode, info.st_uid, info.st_gid});
}

// O_EXCL with O_CREAT never follows a symbolic link at the name, dangling
// or not (O_NOFOLLOW says so once more); what stands there says what the
// create of createFile would have met. A name its folder's read lists in
// no spelling is made as it is spelled, with no look: the exclusive create
// is the look at that very name, and a file found there is noted as a
// spelling the folder holds now.
OpenResult PosixPlatform::createNewFile(std::string_view dosName) {
  HostName name = resolve(dosName, Lookup::TrustListed);
  if (name.unchecked) name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name, dosName)};
  OpenResult created = openRegular(name.path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (created.status.code == dos::kFileExists) {
    if (name.notListed) noteSpelling(known_.at(parentOf(name.path)), leafOf(name.path));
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

}  // namespace dtw
