// What the POSIX platform does with a file it has open: reads to the end
// or a full buffer, writes whole, seeks, sizes, flushes and closes, each
// through the one table of open files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>

#include "platform/posix_platform.h"

namespace dtw {

// A regular file keeps the O_NONBLOCK of its open, which Linux ignores for
// one. A file system that honours it answers a read or a write it cannot
// make at once with EAGAIN: the flag is taken off then (only O_NONBLOCK of
// the flags F_SETFL sets was given), once, and the call is made again, to
// wait as calls on a file always do. Whether to try again.
static bool waitsFromNowOn(int fd, int error, bool& madeBlocking) {
  if ((error != EAGAIN && error != EWOULDBLOCK) || madeBlocking) return false;
  madeBlocking = true;
  return ::fcntl(fd, F_SETFL, 0) == 0;
}

// Reads until `into` is full or the file ends, retrying a read a signal
// cut short; readSome(done) is one read or pread of what is left after
// `done` bytes, from offset `from` on. A read that comes short at or past
// knownEnd met the end; any other ends only at a read of nothing. Gives
// how much was read and the errno that ended it, or 0.
template <typename ReadSome>
static std::pair<std::size_t, int> readFully(int fd, std::span<std::uint8_t> into,
                                             std::uint64_t from, std::uint64_t knownEnd,
                                             ReadSome readSome) {
  std::size_t done = 0;
  bool madeBlocking = false;
  while (done < into.size()) {
    ssize_t got = readSome(done);
    if (got < 0) {
      int error = errno;
      if (error == EINTR || waitsFromNowOn(fd, error, madeBlocking)) continue;
      return {done, error};
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    if (done < into.size() && from + done >= knownEnd) break;
  }
  return {done, 0};
}

// The end of a file the run knows nothing of: one not opened here, or one
// a failed write left unknown.
static constexpr std::uint64_t kNoKnownEnd = UINT64_MAX;

ReadResult PosixPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                     std::span<std::uint8_t> into) {
  std::uint64_t knownEnd = kNoKnownEnd;
  {
    // Another thread's open may move the table meanwhile: it is looked at
    // under its lock, never across the read itself.
    std::lock_guard<std::mutex> lock(filesMutex_);
    if (const OpenFile* open = fileAt(file)) knownEnd = open->knownEnd;
  }
  auto [done, error] = readFully(file, into, offset, knownEnd, [&](std::size_t at) {
    return ::pread(file, into.data() + at, into.size() - at, static_cast<off_t>(offset + at));
  });
  if (error != 0) return {done, failure(error, pathOf(file))};
  return {done, {}};
}

ReadResult PosixPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  // The handle's own state is this read's alone (a handle is read by one
  // thread), but another thread's open may move the table: it is looked at
  // under its lock, never across the read itself.
  std::uint64_t from = 0;
  std::uint64_t knownEnd = kNoKnownEnd;
  {
    std::lock_guard<std::mutex> lock(filesMutex_);
    if (const OpenFile* open = fileAt(file); open != nullptr && open->offsetKnown) {
      from = open->offset;
      knownEnd = open->knownEnd;
    }
  }
  auto [done, error] = readFully(file, into, from, knownEnd, [&](std::size_t at) {
    return ::read(file, into.data() + at, into.size() - at);
  });
  {
    std::lock_guard<std::mutex> lock(filesMutex_);
    if (OpenFile* open = fileAt(file)) {
      open->offset += done;
      if (error != 0) open->offsetKnown = false;
    }
  }
  if (error != 0) return {done, failure(error, pathOf(file))};
  return {done, {}};
}

HostStatus PosixPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  OpenFile* open = fileAt(file);
  if (open != nullptr) open->openedAsValid = false;
  // What a write that fails has done to the file is not known.
  auto lost = [&] {
    if (open == nullptr) return;
    open->offsetKnown = false;
    open->knownEnd = kNoKnownEnd;
  };
  std::size_t done = 0;
  bool madeBlocking = false;
  while (done < bytes.size()) {
    ssize_t put = ::write(file, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      int error = errno;
      if (error == EINTR || waitsFromNowOn(file, error, madeBlocking)) continue;
      lost();
      return failure(error, pathOf(file));
    }
    if (put == 0) {
      lost();
      return {dos::kDiskWriteError, pathOf(file), "short write"};
    }
    done += static_cast<std::size_t>(put);
  }
  if (open != nullptr) {
    open->offset += done;
    open->knownEnd = open->offsetKnown ? std::max(open->knownEnd, open->offset) : kNoKnownEnd;
  }
  return {};
}

HostStatus PosixPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  if (::lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) {
    if (OpenFile* open = fileAt(file)) open->offsetKnown = false;
    return failure(errno, pathOf(file));
  }
  if (OpenFile* open = fileAt(file)) {
    open->offset = offset;
    open->offsetKnown = true;
  }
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
  {
    std::lock_guard<std::mutex> lock(filesMutex_);
    if (OpenFile* open = fileAt(file)) *open = {};
  }
  if (::close(file) != 0 && errno != EINTR) return failure(errno, path);
  return {};
}

}  // namespace dtw
