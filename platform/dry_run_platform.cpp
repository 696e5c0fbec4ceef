#include "platform/dry_run_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dos/ascii_case.h"

namespace dtw {
namespace {

// The device number of files the run made: no host file has it, so that an
// identity of one is never taken for a host file's.
constexpr std::uint64_t kKeptDevice = ~std::uint64_t{0};
constexpr std::size_t kCopyChunk = 65536;

HostStatus accessDenied(const std::string& path) {
  return {dos::kAccessDenied, path, "not open for writing", false};
}

}  // namespace

DryRunPlatform::DryRunPlatform(Platform& host) : PlatformWrapper(host), store_(kKeptDevice) {}

std::string DryRunPlatform::keyOf(std::string_view dosName) {
  std::string key = target().hostPathOf(dosName);
#ifdef _WIN32
  // Windows names are case-blind: one file, however it is spelled.
  for (char& c : key) c = dos::upperAscii(c);
#else
  // A name that climbs out of the current directory ("..\\BBS\\FILES\\")
  // comes to a path with ".." in it. The current directory is the host's
  // own path, with no link in it to climb back out of, so the path taken
  // as written is the file every other name of it comes to as well: one
  // key. (A Windows host path has its ".." taken out already.)
  key = std::filesystem::path(key).lexically_normal().string();
  // The host finds a name spelled otherwise in the spelling on its disk,
  // so its path is the kept key of a host file; a file only the run made
  // is looked for case-blind in its folder, as the host would find it.
  if (entries_.contains(key)) return key;
  std::size_t slash = key.rfind('/');
  std::size_t leafAt = slash == std::string::npos ? 0 : slash + 1;
  std::string_view leaf = std::string_view(key).substr(leafAt);
  std::string_view folder = std::string_view(key).substr(0, leafAt);
  for (auto at = entries_.lower_bound(std::string(folder));
       at != entries_.end() && at->first.starts_with(folder); ++at) {
    std::string_view name = std::string_view(at->first).substr(leafAt);
    if (at->second.ownName && at->second.file && dos::sameIgnoringAsciiCase(name, leaf)) {
      return at->first;
    }
  }
#endif
  return key;
}

DryRunPlatform::Handle DryRunPlatform::handleAt(std::string_view dosName, const std::string& key,
                                                int access) {
  Handle open;
  open.access = access;
  open.name = target().hostPathOf(dosName);
  open.key = key;
  return open;
}

// A null result means the run has not touched the name; an entry whose file is empty means it was
// erased. Callers must tell the two apart, since only the first may fall back on the host.
DryRunPlatform::Entry* DryRunPlatform::entryAt(const std::string& key) {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

HostStatus DryRunPlatform::notThere(std::string_view dosName) {
  return {dos::kFileNotFound, target().hostPathOf(dosName), std::strerror(ENOENT), false};
}

HostStatus DryRunPlatform::directoryRefusal(std::string_view dosName) {
  // The host's own words for a directory where a file is wanted: a
  // directory is never opened as a file.
  OpenResult tried = target().openFile(dosName, 0);
  if (!tried.status.ok()) return tried.status;
  target().closeFile(tried.handle);
  return {dos::kAccessDenied, target().hostPathOf(dosName), std::strerror(EISDIR), false};
}

HostStatus DryRunPlatform::copyFromHost(std::string_view dosName,
                                        std::shared_ptr<StoredFile>& into) {
  OpenResult opened = target().openFile(dosName, 0);
  if (!opened.status.ok()) return opened.status;
  IdentityResult identity = target().identifyFile(opened.handle);
  HostStatus status = identity.status;
  std::shared_ptr<StoredFile> file = store_.makeFile(identity.identity);
  std::vector<std::uint8_t> chunk(kCopyChunk);
  while (status.ok()) {
    ReadResult read = target().readFile(opened.handle, chunk);
    status = read.status;
    file->bytes.write(file->bytes.size(), std::span(chunk).first(read.count));
    if (read.count < chunk.size()) break;
  }
  HostStatus closed = target().closeFile(opened.handle);
  if (status.ok()) status = closed;
  if (!status.ok()) return status;
  file->identity.size = file->bytes.size();
  into = std::move(file);
  return {};
}

void DryRunPlatform::adopt(const std::string& key, const std::shared_ptr<StoredFile>& file) {
  entries_[key].file = file;
  store_.forEachOpen([&](Handle& open) {
    if (open.below == kNoHandle || open.key != key) return;
    target().closeFile(open.below);
    open.below = kNoHandle;
    open.file = file;
  });
}

DryRunPlatform::Kept DryRunPlatform::keptState(std::string_view dosName) {
  Entry* entry = entryAt(keyOf(dosName));
  if (entry == nullptr) return Kept::Untouched;
  return entry->file ? Kept::Written : Kept::Erased;
}

OpenResult DryRunPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  std::string key = keyOf(dosName);
  int access = dosMode & 0x07;
  Handle opened = handleAt(dosName, key, access);
  if (Entry* entry = entryAt(key)) {
    if (!entry->file) return {kNoHandle, notThere(dosName)};
    opened.file = entry->file;
    return {store_.open(std::move(opened)), {}};
  }
  if (access == 0) {
    // Read only: the host's file itself, however large (a log).
    OpenResult hostOpen = target().openFile(dosName, dosMode);
    if (!hostOpen.status.ok()) return hostOpen;
    opened.below = hostOpen.handle;
    return {store_.open(std::move(opened)), {}};
  }
  HostStatus allowed = target().wouldAllow(FileChange::WriteExisting, dosName);
  if (!allowed.ok()) return {kNoHandle, allowed};
  std::shared_ptr<StoredFile> copy;
  HostStatus copied = copyFromHost(dosName, copy);
  if (!copied.ok()) return {kNoHandle, copied};
  copy->volume = space_.volumeOf(target(), dosName);
  adopt(key, copy);
  opened.file = std::move(copy);
  return {store_.open(std::move(opened)), {}};
}

OpenResult DryRunPlatform::createFile(std::string_view dosName) {
  std::string key = keyOf(dosName);
  Handle made = handleAt(dosName, key, 2);
  Entry* entry = entryAt(key);
  if (entry == nullptr || !entry->file) return createAnew(dosName, key, std::move(made));
  // Made anew in place, as a create over a file keeps that file.
  space_.resize(entry->file->volume, entry->file->bytes.size(), 0, made.name);
  store_.truncate(*entry->file);
  made.file = entry->file;
  return {store_.open(std::move(made)), {}};
}

// Over the host's file, when it has one and the run has not erased it;
// else a file of the run's own.
OpenResult DryRunPlatform::createAnew(std::string_view dosName, const std::string& key,
                                      Handle made) {
  IdentityResult there = target().identifyName(dosName);
  if (there.status.ok() && !there.identity.regular) {
    return {kNoHandle, directoryRefusal(dosName)};
  }
  bool overHostFile = there.status.ok() && entryAt(key) == nullptr;
  if (!there.status.ok() && there.status.code != dos::kFileNotFound) {
    return {kNoHandle, there.status};  // no folder to make it in, or no such drive
  }
  // A create over a file the host has needs that file's own permission;
  // a file made anew (the host's erased in the run's view) its folder's.
  HostStatus allowed =
      target().wouldAllow(overHostFile ? FileChange::WriteExisting : FileChange::MakeNew, dosName);
  if (!allowed.ok()) return {kNoHandle, allowed};
  // A create over a file keeps that file.
  std::shared_ptr<StoredFile> file =
      overHostFile ? store_.makeFile(there.identity) : store_.makeFile();
  file->identity.links = 1;
  file->volume = space_.volumeOf(target(), dosName);
  if (overHostFile) space_.resize(file->volume, there.identity.size, 0, made.name);
  store_.changed(*file);
  adopt(key, file);
  if (!there.status.ok()) entries_[key].ownName = true;
  made.file = std::move(file);
  return {store_.open(std::move(made)), {}};
}

ReadResult DryRunPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  Handle* open = handle(file);
  if (open == nullptr) return {0, {dos::kFileNotOpen, {}, "not an open file", false}};
  // The position is kept for a host file too: a change made here moves the
  // handle onto the kept copy, which goes on from where it had come to.
  if (open->below == kNoHandle) return {store_.read(*open, into), {}};
  ReadResult read = target().readFile(open->below, into);
  open->position += read.count;
  return read;
}

ReadResult DryRunPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
  Handle* open = handle(file);
  if (open == nullptr) return {0, {dos::kFileNotOpen, {}, "not an open file", false}};
  if (open->below != kNoHandle) return target().readFileAt(open->below, offset, into);
  return {MemoryFileStore::readAt(*open, offset, into), {}};
}

HostStatus DryRunPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  Handle* open = handle(file);
  if (open == nullptr) return {dos::kFileNotOpen, {}, "not an open file", false};
  if (open->below != kNoHandle || open->access == 0) return accessDenied(open->name);
  std::uint64_t size = open->file->bytes.size();
  std::uint64_t end = open->position + bytes.size();
  if (size < end) {
    HostStatus fits = space_.resize(open->file->volume, size, end, open->name);
    if (!fits.ok()) return fits;
  }
  store_.write(*open, bytes);
  return {};
}

HostStatus DryRunPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  Handle* open = handle(file);
  if (open == nullptr) return {dos::kFileNotOpen, {}, "not an open file", false};
  if (open->below != kNoHandle) {
    HostStatus sought = target().seekFile(open->below, offset);
    if (!sought.ok()) return sought;
  }
  open->position = offset;
  return {};
}

SizeResult DryRunPlatform::fileSize(FileHandle file) {
  Handle* open = handle(file);
  if (open == nullptr) return {0, {dos::kFileNotOpen, {}, "not an open file", false}};
  if (open->below != kNoHandle) return target().fileSize(open->below);
  return {open->file->bytes.size(), {}};
}

HostStatus DryRunPlatform::syncFile(FileHandle file) {
  Handle* open = handle(file);
  if (open == nullptr) return {dos::kFileNotOpen, {}, "not an open file", false};
  return {};
}

HostStatus DryRunPlatform::closeFile(FileHandle file) {
  Handle* open = handle(file);
  if (open == nullptr) return {dos::kFileNotOpen, {}, "not an open file", false};
  HostStatus status;
  if (open->below != kNoHandle) status = target().closeFile(open->below);
  store_.close(file);
  return status;
}

}  // namespace dtw
