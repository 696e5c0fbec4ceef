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

DryRunPlatform::DryRunPlatform(Platform& host) : host_(host) {
  watchBreakWord(host.breakWord());
}

std::string DryRunPlatform::keyOf(std::string_view dosName) {
  std::string key = host_.hostPathOf(dosName);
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

DryRunPlatform::Entry* DryRunPlatform::entryAt(const std::string& key) {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

HostStatus DryRunPlatform::notThere(std::string_view dosName) {
  return {dos::kFileNotFound, host_.hostPathOf(dosName), std::strerror(ENOENT), false};
}

HostStatus DryRunPlatform::directoryRefusal(std::string_view dosName) {
  // The host's own words for a directory where a file is wanted: a
  // directory is never opened as a file.
  OpenResult tried = host_.openFile(dosName, 0);
  if (!tried.status.ok()) return tried.status;
  host_.closeFile(tried.handle);
  return {dos::kAccessDenied, host_.hostPathOf(dosName), std::strerror(EISDIR), false};
}

void DryRunPlatform::changed(KeptFile& file) {
  file.identity.size = file.bytes.size();
  // Later than any time the file had, and than any change made here before.
  clock_ = std::max(clock_, file.identity.modifiedNanos) + 1;
  file.identity.modifiedNanos = clock_;
}

HostStatus DryRunPlatform::copyFromHost(std::string_view dosName, std::shared_ptr<KeptFile>& into) {
  OpenResult opened = host_.openFile(dosName, 0);
  if (!opened.status.ok()) return opened.status;
  auto file = std::make_shared<KeptFile>();
  IdentityResult identity = host_.identifyFile(opened.handle);
  HostStatus status = identity.status;
  file->identity = identity.identity;
  std::vector<std::uint8_t> chunk(kCopyChunk);
  while (status.ok()) {
    ReadResult read = host_.readFile(opened.handle, chunk);
    status = read.status;
    file->bytes.write(file->bytes.size(), std::span(chunk).first(read.count));
    if (read.count < chunk.size()) break;
  }
  HostStatus closed = host_.closeFile(opened.handle);
  if (status.ok()) status = closed;
  if (!status.ok()) return status;
  file->identity.size = file->bytes.size();
  into = std::move(file);
  return {};
}

void DryRunPlatform::adopt(const std::string& key, const std::shared_ptr<KeptFile>& file) {
  entries_[key].file = file;
  for (Handle& open : handles_) {
    if (!open.open || open.host == kNoHandle || open.key != key) continue;
    host_.closeFile(open.host);
    open.host = kNoHandle;
    open.file = file;
  }
}

FileHandle DryRunPlatform::opening(Handle handle) {
  handle.open = true;
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (!handles_[i].open) {
      handles_[i] = std::move(handle);
      return static_cast<FileHandle>(i);
    }
  }
  handles_.push_back(std::move(handle));
  return static_cast<FileHandle>(handles_.size() - 1);
}

DryRunPlatform::Handle* DryRunPlatform::handle(FileHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= handles_.size()) return nullptr;
  Handle& found = handles_[static_cast<std::size_t>(file)];
  return found.open ? &found : nullptr;
}

DryRunPlatform::Kept DryRunPlatform::keptState(std::string_view dosName) {
  Entry* entry = entryAt(keyOf(dosName));
  if (entry == nullptr) return Kept::Untouched;
  return entry->file ? Kept::Written : Kept::Erased;
}

OpenResult DryRunPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  std::string key = keyOf(dosName);
  int access = dosMode & 0x07;
  Handle opened;
  opened.key = key;
  opened.path = host_.hostPathOf(dosName);
  opened.access = access;
  if (Entry* entry = entryAt(key)) {
    if (!entry->file) return {kNoHandle, notThere(dosName)};
    opened.file = entry->file;
    return {opening(std::move(opened)), {}};
  }
  if (access == 0) {
    // Read only: the host's file itself, however large (a log).
    OpenResult hostOpen = host_.openFile(dosName, dosMode);
    if (!hostOpen.status.ok()) return hostOpen;
    opened.host = hostOpen.handle;
    return {opening(std::move(opened)), {}};
  }
  HostStatus allowed = host_.wouldAllow(FileChange::WriteExisting, dosName);
  if (!allowed.ok()) return {kNoHandle, allowed};
  std::shared_ptr<KeptFile> copy;
  HostStatus copied = copyFromHost(dosName, copy);
  if (!copied.ok()) return {kNoHandle, copied};
  copy->volume = space_.volumeOf(host_, dosName);
  adopt(key, copy);
  opened.file = std::move(copy);
  return {opening(std::move(opened)), {}};
}

OpenResult DryRunPlatform::createFile(std::string_view dosName) {
  std::string key = keyOf(dosName);
  Handle made;
  made.key = key;
  made.path = host_.hostPathOf(dosName);
  made.access = 2;
  Entry* entry = entryAt(key);
  if (entry != nullptr && entry->file) {
    // Made anew in place, as a create over a file keeps that file.
    space_.resize(entry->file->volume, entry->file->bytes.size(), 0, made.path);
    entry->file->bytes.clear();
    changed(*entry->file);
    made.file = entry->file;
    return {opening(std::move(made)), {}};
  }
  auto file = std::make_shared<KeptFile>();
  IdentityResult there = host_.identifyName(dosName);
  if (there.status.ok() && !there.identity.regular) {
    return {kNoHandle, directoryRefusal(dosName)};
  }
  bool overHostFile = there.status.ok() && entry == nullptr;
  if (!there.status.ok() && there.status.code != dos::kFileNotFound) {
    return {kNoHandle, there.status};  // no folder to make it in, or no such drive
  }
  // A create over a file the host has needs that file's own permission;
  // a file made anew (the host's erased in the run's view) its folder's.
  HostStatus allowed =
      host_.wouldAllow(overHostFile ? FileChange::WriteExisting : FileChange::MakeNew, dosName);
  if (!allowed.ok()) return {kNoHandle, allowed};
  if (overHostFile) {
    file->identity = there.identity;  // a create over a file keeps that file
  } else {
    file->identity = FileIdentity{kKeptDevice, nextInode_++, 0, 0, 1, true};
  }
  file->identity.links = 1;
  file->volume = space_.volumeOf(host_, dosName);
  if (overHostFile) space_.resize(file->volume, there.identity.size, 0, made.path);
  changed(*file);
  adopt(key, file);
  if (!there.status.ok()) entries_[key].ownName = true;
  made.file = std::move(file);
  return {opening(std::move(made)), {}};
}

ReadResult DryRunPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  Handle* open = handle(file);
  if (open == nullptr) return {0, {dos::kFileNotOpen, {}, "not an open file", false}};
  // The position is kept for a host file too: a change made here moves the
  // handle onto the kept copy, which goes on from where it had come to.
  ReadResult read = open->host != kNoHandle ? host_.readFile(open->host, into)
                                            : readFileAt(file, open->position, into);
  open->position += read.count;
  return read;
}

ReadResult DryRunPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
  Handle* open = handle(file);
  if (open == nullptr) return {0, {dos::kFileNotOpen, {}, "not an open file", false}};
  if (open->host != kNoHandle) return host_.readFileAt(open->host, offset, into);
  return {open->file->bytes.read(offset, into), {}};
}

HostStatus DryRunPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  Handle* open = handle(file);
  if (open == nullptr) return {dos::kFileNotOpen, {}, "not an open file", false};
  if (open->host != kNoHandle || open->access == 0) return accessDenied(open->path);
  KeptBytes& kept = open->file->bytes;
  std::uint64_t end = open->position + bytes.size();
  if (kept.size() < end) {
    HostStatus fits = space_.resize(open->file->volume, kept.size(), end, open->path);
    if (!fits.ok()) return fits;
  }
  kept.write(open->position, bytes);
  open->position = end;
  changed(*open->file);
  return {};
}

HostStatus DryRunPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  Handle* open = handle(file);
  if (open == nullptr) return {dos::kFileNotOpen, {}, "not an open file", false};
  if (open->host != kNoHandle) {
    HostStatus sought = host_.seekFile(open->host, offset);
    if (!sought.ok()) return sought;
  }
  open->position = offset;
  return {};
}

SizeResult DryRunPlatform::fileSize(FileHandle file) {
  Handle* open = handle(file);
  if (open == nullptr) return {0, {dos::kFileNotOpen, {}, "not an open file", false}};
  if (open->host != kNoHandle) return host_.fileSize(open->host);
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
  if (open->host != kNoHandle) status = host_.closeFile(open->host);
  *open = Handle{};
  return status;
}

// Where the run or the host has a file or a link at the name, nothing is
// made; where the run erased it, the name is free.
OpenResult DryRunPlatform::createNewFile(std::string_view dosName) {
  if (Entry* entry = entryAt(keyOf(dosName))) {
    if (entry->file) {
      return {kNoHandle, {dos::kFileExists, host_.hostPathOf(dosName), "File exists", false}};
    }
    return createFile(dosName);
  }
  IdentityResult there = host_.identifyEntry(dosName);
  if (there.status.ok() && (there.identity.regular || there.identity.link)) {
    return {kNoHandle, {dos::kFileExists, host_.hostPathOf(dosName), "File exists", false}};
  }
  return createFile(dosName);
}

// A link the host has at the name is erased in the run's view alone.
HostStatus DryRunPlatform::eraseEntry(std::string_view dosName) {
  std::string key = keyOf(dosName);
  if (entryAt(key) == nullptr) {
    IdentityResult there = host_.identifyEntry(dosName);
    if (there.status.ok() && there.identity.link) {
      HostStatus allowed = host_.wouldAllow(FileChange::Erase, dosName);
      if (!allowed.ok()) return allowed;
      entries_[key].file.reset();
      return {};
    }
  }
  return eraseFile(dosName);
}

HostStatus DryRunPlatform::eraseFile(std::string_view dosName) {
  std::string key = keyOf(dosName);
  if (Entry* entry = entryAt(key)) {
    if (!entry->file) return notThere(dosName);
    HostStatus allowed = host_.wouldAllow(FileChange::Erase, dosName);
    if (!allowed.ok()) return allowed;
    space_.resize(entry->file->volume, entry->file->bytes.size(), 0, {});
    entry->file.reset();  // open handles keep reading it
    return {};
  }
  IdentityResult there = host_.identifyName(dosName);
  if (!there.status.ok()) return there.status;
  if (!there.identity.regular) return directoryRefusal(dosName);
  HostStatus allowed = host_.wouldAllow(FileChange::Erase, dosName);
  if (!allowed.ok()) return allowed;
  freeHostFile(dosName, there.identity);
  entries_[key].file.reset();
  return {};
}

HostStatus DryRunPlatform::moveOver(std::string_view newName, std::string_view oldName) {
  std::string from = keyOf(newName);
  std::string to = keyOf(oldName);
  std::shared_ptr<KeptFile> moved;
  if (Entry* entry = entryAt(from)) {
    if (!entry->file) return notThere(newName);
    moved = entry->file;
  } else {
    HostStatus copied = copyFromHost(newName, moved);
    if (!copied.ok()) return copied;
    moved->volume = space_.volumeOf(host_, newName);  // its bytes are there already
  }
  bool ownName = false;
  IdentityResult there;
  Entry* target = entryAt(to);
  if (target == nullptr) {
    there = host_.identifyName(oldName);
    if (there.status.ok() && !there.identity.regular) {
      return directoryRefusal(oldName);
    }
    if (!there.status.ok() && there.status.code != dos::kFileNotFound) return there.status;
    ownName = !there.status.ok();
  }
  if (from == to) return {};
  HostStatus allowed = host_.wouldAllow(FileChange::MoveOver, newName, oldName);
  if (!allowed.ok()) return allowed;
  // The file moved over is gone, and its blocks with it.
  if (target != nullptr && target->file) {
    space_.resize(target->file->volume, target->file->bytes.size(), 0, {});
  } else if (target == nullptr && there.status.ok()) {
    freeHostFile(oldName, there.identity);
  }
  if (ownName) entries_[to].ownName = true;
  entries_[to].file = std::move(moved);
  entries_[from].file.reset();
  return {};
}

void DryRunPlatform::freeHostFile(std::string_view dosName, const FileIdentity& identity) {
  // A file with another name keeps its blocks.
  if (identity.links == 1) space_.resize(space_.volumeOf(host_, dosName), identity.size, 0, {});
}

HostStatus DryRunPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  return moveOver(newName, oldName);
}

HostStatus DryRunPlatform::renameOver(std::string_view newName, std::string_view oldName) {
  return moveOver(newName, oldName);
}

HostStatus DryRunPlatform::syncDirectoryOf(std::string_view) {
  return {};
}

SyncResult DryRunPlatform::syncTogether(std::span<const std::string>) {
  return {};
}

IdentityResult DryRunPlatform::identifyFile(FileHandle file) {
  Handle* open = handle(file);
  if (open == nullptr) return {{}, {dos::kFileNotOpen, {}, "not an open file", false}};
  if (open->host != kNoHandle) return host_.identifyFile(open->host);
  return {open->file->identity, {}};
}

IdentityResult DryRunPlatform::identifyName(std::string_view dosName) {
  std::string key = keyOf(dosName);
  if (Entry* entry = entryAt(key)) {
    if (!entry->file) return {{}, notThere(dosName)};
    return {entry->file->identity, {}};
  }
  return host_.identifyName(dosName);
}

IdentityResult DryRunPlatform::identifyEntry(std::string_view dosName) {
  if (entryAt(keyOf(dosName)) != nullptr) return identifyName(dosName);
  return host_.identifyEntry(dosName);
}

ResolvedName DryRunPlatform::resolveLinks(std::string_view dosName) {
  // A name the run wrote to or erased is its file now, whatever stood there.
  if (entryAt(keyOf(dosName)) != nullptr) return {std::string(dosName), false, {}};
  return host_.resolveLinks(dosName);
}

std::string DryRunPlatform::hostPathOf(std::string_view dosName) {
  return host_.hostPathOf(dosName);
}

HostStatus DryRunPlatform::findDirectory(std::string_view dosName) {
  return host_.findDirectory(dosName);
}

HostStatus DryRunPlatform::lockExclusive(std::string_view dosName) {
  return host_.lockExclusive(dosName);
}

// What the run's view allows is the host's to say: the overlay asks it
// for itself before each change, and a platform over this one gets the
// host's answers.
HostStatus DryRunPlatform::wouldAllow(FileChange change, std::string_view dosName,
                                      std::string_view otherName) {
  return host_.wouldAllow(change, dosName, otherName);
}

FreeSpace DryRunPlatform::freeSpaceAt(std::string_view dosName) {
  return host_.freeSpaceAt(dosName);
}

std::string DryRunPlatform::environment(std::string_view name) {
  return host_.environment(name);
}

bool DryRunPlatform::stdoutIsTerminal() {
  return host_.stdoutIsTerminal();
}

HostStatus DryRunPlatform::putStdout(std::string_view bytes) {
  host_.writeStdout(bytes);
  return {};
}

void DryRunPlatform::writeStderr(std::string_view bytes) {
  host_.writeStderr(bytes);
}

std::uint64_t DryRunPlatform::monotonicMillis() {
  return host_.monotonicMillis();
}

void DryRunPlatform::sleepMillis(std::uint32_t millis) {
  host_.sleepMillis(millis);
}

void DryRunPlatform::exitProcess(int code) {
  exitVia(host_, code);
}

}  // namespace dtw
