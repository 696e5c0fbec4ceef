#include "tests/support/memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_platform.h"
#else
#include "platform/posix_platform.h"
#endif

namespace dtw::testing {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string upper(std::string_view text) {
  std::string made(text);
  for (char& c : made) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return made;
}

std::string parentKey(const std::string& key) {
  std::size_t at = key.rfind('\\');
  return at == std::string::npos ? std::string() : key.substr(0, at);
}

// What a host says when an operation of this kind fails for reasons of its
// own: a disk error under a read, a full disk under a write or a flush, and
// a refusal of the name for the operations that need the directory's say.
// lseek on a regular file fails only with EINVAL (or EOVERFLOW); fstat,
// close and a directory's fsync report the disk's EIO (close does on
// network file systems that write back at the close).
int hostErrorFor(Op op) {
  switch (op) {
    case Op::Open:
    case Op::Create:
    case Op::Erase:
    case Op::Replace:
    case Op::Lock:
      return EACCES;
    case Op::Read:
      return EIO;
    case Op::Write:
    case Op::Sync:
      return ENOSPC;
    case Op::Seek:
      return EINVAL;
    case Op::Size:
    case Op::Close:
    case Op::SyncDir:
    case Op::SyncAll:
    case Op::Identify:
      return EIO;
    case Op::Links:
      return EACCES;
  }
  return EIO;
}

// A failure of the disk in memory in the host's own terms: the errno a
// POSIX host reports, or the error Windows reports in its place, mapped and
// worded as the host's platform does.
HostStatus hostStatus(int error, bool pathMissing, std::string path) {
#ifdef _WIN32
  unsigned long windowsError = ERROR_READ_FAULT;
  switch (error) {
    case ENOENT:
      windowsError = pathMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
      break;
    case ENOTDIR:
      windowsError = ERROR_PATH_NOT_FOUND;
      break;
    case EISDIR:
    case EACCES:
    case EPERM:
      windowsError = ERROR_ACCESS_DENIED;
      break;
    case EROFS:
      windowsError = ERROR_WRITE_PROTECT;
      break;
    case ENOSPC:
      windowsError = ERROR_DISK_FULL;
      break;
    case EEXIST:
      windowsError = ERROR_FILE_EXISTS;
      break;
    case EINVAL:
      windowsError = ERROR_NEGATIVE_SEEK;
      break;
    case EBADF:
      windowsError = ERROR_INVALID_HANDLE;
      break;
    default:
      break;
  }
  return {dosCodeFromWindowsError(windowsError), std::move(path), windowsErrorText(windowsError)};
#else
  return {dosCodeFromErrno(error, pathMissing), std::move(path), std::strerror(error)};
#endif
}

}  // namespace

std::string hostText(int error, bool pathMissing) {
  return hostStatus(error, pathMissing, {}).hostText;
}

int exitCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ExitCalled& exit) {
    return exit.code;
  }
  return -1;
}

MemoryPlatform::MemoryPlatform(std::string_view currentDir) {
  watchBreakWord(breakWord_);
  currentDir_ = "C:";  // a relative currentDir lies below drive C:'s root
  currentDir_ = key(currentDir);
  makeDirectory(currentDir_);
  operations.reserve(1024);
  // The logs read by the run's workers' way, one at its node's turn: the
  // operations of a run come in one order, the scan's own. A test of the
  // workers on threads sets a number.
  env_["DTW_LOG_WORKERS"] = "turn";
}

std::string MemoryPlatform::keyOf(std::string_view dosName, int& unmapped) const {
  unmapped = dos::kOk;
  // As on the host: a NUL in a name names no file at all.
  if (dosName.find('\0') != std::string_view::npos) unmapped = dos::kPathNotFound;
  std::string made;
  std::string_view rest = dosName;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    made = upper(rest.substr(0, 2));
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest[0])) {
    made = currentDir_.substr(0, 2);
  } else {
    made = currentDir_;
  }
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(0, end);
    if (part == "..") {
      std::size_t at = made.rfind('\\');
      if (at != std::string::npos) made.resize(at);
    } else if (!part.empty() && part != ".") {
      made.push_back('\\');
      for (char c : part)
        made.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return made;
}

std::string MemoryPlatform::key(std::string_view dosName) const {
  int unmapped = dos::kOk;
  return keyOf(dosName, unmapped);
}

// The last component of a name as given: the spelling a file made by this
// name has on the disk.
static std::string lastComponent(std::string_view dosName) {
  std::size_t at = dosName.find_last_of("\\/:");
  return std::string(at == std::string_view::npos ? dosName : dosName.substr(at + 1));
}

bool MemoryPlatform::isDirectoryKey(std::string_view at) const {
  auto found = entries_.find(at);
  return found != entries_.end() && !found->second.bytes;
}

MemoryPlatform::Lookup MemoryPlatform::look(std::string_view dosName) {
  Lookup name;
  name.key = keyOf(dosName, name.unmapped);
  if (name.unmapped != dos::kOk) return name;
  std::string_view at = name.key;
  if (!isDirectoryKey(at.substr(0, 2))) {
    name.unmapped = dos::kPathNotFound;
    return name;
  }
  for (std::size_t end = at.find('\\'); end != std::string_view::npos;
       end = at.find('\\', end + 1)) {
    if (end <= 2) continue;
    auto found = entries_.find(at.substr(0, end));
    if (found == entries_.end()) {
      name.wayError = ENOENT;
      return name;
    }
    if (found->second.bytes) {
      name.wayError = ENOTDIR;
      return name;
    }
  }
  auto found = entries_.find(at);
  if (found != entries_.end()) name.entry = &found->second;
  return name;
}

std::string MemoryPlatform::hostPathOf(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string at = key(dosName);
  std::string path = spelled(at);
  if (entries_.find(at) == entries_.end() && at.size() > 2) {
    path.resize(path.rfind('\\') + 1);
    path += lastComponent(dosName);
  }
  return path;
}

std::string MemoryPlatform::spelled(const std::string& at) const {
  std::string path = at.substr(0, 2);
  std::string_view key = at;
  for (std::size_t from = 3; from <= key.size() && key.size() > 2;) {
    std::size_t end = key.find('\\', from);
    if (end == std::string_view::npos) end = key.size();
    auto found = entries_.find(key.substr(0, end));
    path.push_back('\\');
    if (found == entries_.end()) {
      path.append(key.substr(from, end - from));
    } else {
      path.append(found->second.spelling);
    }
    from = end + 1;
  }
  return path;
}

HostStatus MemoryPlatform::failure(int error, const std::string& at) const {
  bool pathMissing = error == ENOENT && !isDirectoryKey(parentKey(at));
  return hostStatus(error, pathMissing, spelled(at));
}

std::map<std::string, std::string> MemoryPlatform::files() const {
  std::map<std::string, std::string> all;
  for (const auto& [at, entry] : entries_) {
    if (entry.bytes) all[spelled(at)] = std::string(entry.bytes->begin(), entry.bytes->end());
  }
  return all;
}

HostStatus MemoryPlatform::refusal(const Lookup& name, std::string_view dosName) const {
  if (name.unmapped != dos::kOk) {
    HostStatus status{name.unmapped, std::string(dosName),
                      "no such drive, or a NUL byte in the name"};
    // A drive with nothing on it, as a POSIX host has no DOSDRIVE_X.
    bool onDrive = dosName.size() >= 2 && dosName[1] == ':';
    if (onDrive && dosName.find('\0') == std::string_view::npos &&
        !isDirectoryKey(name.key.substr(0, 2))) {
      status.unmappedDrive = name.key[0];
    }
    return status;
  }
  return failure(name.wayError, name.key);
}

void MemoryPlatform::makeDirectory(std::string_view dosName) {
  std::string at = key(dosName);
  std::size_t from = 0;
  while (true) {
    std::size_t end = at.find('\\', from);
    std::string prefix = at.substr(0, end);
    std::size_t last = prefix.rfind('\\');
    Entry& entry = entries_[prefix];
    if (entry.spelling.empty()) {
      entry.spelling = last == std::string::npos ? prefix : prefix.substr(last + 1);
    }
    entry.bytes.reset();
    if (end == std::string::npos) break;
    from = end + 1;
  }
}

void MemoryPlatform::remove(std::string_view dosName) {
  std::string at = key(dosName);
  madeDurable(at);
  entries_.erase(at);
}

void MemoryPlatform::put(std::string_view dosName, std::string_view bytes) {
  put(dosName, Bytes(bytes.begin(), bytes.end()));
}

void MemoryPlatform::put(std::string_view dosName, const Bytes& bytes) {
  std::string at = key(dosName);
  makeDirectory(parentKey(at));
  Entry& entry = entries_[at];
  if (!entry.bytes || entry.spelling.empty()) entry.spelling = lastComponent(dosName);
  // Written over in place, as a file is on a host: a handle open on it sees
  // the new bytes.
  if (entry.bytes) {
    *entry.bytes = bytes;
  } else {
    entry.bytes = std::make_shared<Bytes>(bytes);
  }
  changed(entry.bytes);
  madeDurable(at);
}

void MemoryPlatform::append(std::string_view dosName, std::string_view bytes) {
  const Bytes* file = find(dosName);
  Bytes grown = file ? *file : Bytes();
  grown.insert(grown.end(), bytes.begin(), bytes.end());
  put(dosName, grown);
}

const Bytes* MemoryPlatform::find(std::string_view dosName) const {
  auto found = entries_.find(key(dosName));
  return found == entries_.end() ? nullptr : found->second.bytes.get();
}

std::optional<std::string> MemoryPlatform::text(std::string_view dosName) const {
  const Bytes* bytes = find(dosName);
  if (bytes == nullptr) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> MemoryPlatform::namesIn(std::string_view dosDir) const {
  std::string prefix = key(dosDir) + "\\";
  std::map<std::string, std::string> byKey;
  for (const auto& [at, entry] : entries_) {
    if (at.starts_with(prefix) && at.find('\\', prefix.size()) == std::string::npos) {
      byKey[at] = entry.spelling;
    }
  }
  std::vector<std::string> names;
  for (const auto& [at, spelling] : byKey) names.push_back(spelling);
  return names;
}

std::uint64_t MemoryPlatform::positionOf(FileHandle file) const {
  const Open* open = handles_.find(file);
  if (open == nullptr) throw std::out_of_range("not an open file");
  return open->position;
}

void MemoryPlatform::failOn(Op op, int nth, int code, std::string nameContains) {
  faults_.push_back(Fault{op, nth, code, std::move(nameContains)});
}

void MemoryPlatform::failOperation(int k, FaultSpan span) {
  faultFrom_ = k;
  faultSpan_ = span;
}

void MemoryPlatform::endProcess() {
  handles_.clear();
  faults_.clear();
  faultFrom_ = 0;
  breakAfterReads_ = -1;
  breakAtMillis_ = 0;
  updateBreak();
  lockHeldUntil_.clear();
  locked_.clear();
  outOfMemoryAt_ = 0;
  forgetLostStdout();
  beforeOperation = nullptr;
}

std::vector<std::string> MemoryPlatform::opTexts() const {
  std::vector<std::string> texts;
  for (const Operation& operation : operations) {
    if (operation.op != Op::Read && operation.op != Op::Size) texts.push_back(operation.text);
  }
  return texts;
}

std::vector<std::string> MemoryPlatform::opened() const {
  std::vector<std::string> names;
  for (const Operation& operation : operations) {
    if (operation.op == Op::Open) names.push_back(operation.name);
  }
  return names;
}

int MemoryPlatform::replacements() const {
  return static_cast<int>(std::count_if(operations.begin(), operations.end(), [](const auto& op) {
    return op.op == Op::Replace && op.failedWith == 0;
  }));
}

HostStatus MemoryPlatform::injected(Op op, std::string_view dosName, std::string text) {
  if (cutAt_ > 0 && static_cast<int>(operations.size()) + 1 == cutAt_) {
    cutAt_ = 0;
    cutPower(cutLoss_);
    throw PowerCut{};
  }
  for (Hook& hook : hooks_) {
    if (hook.op == op && ++hook.seen == hook.nth) hook.action();
  }
  HostStatus status;
  for (Fault& fault : faults_) {
    if (fault.op != op || dosName.find(fault.nameContains) == std::string_view::npos) continue;
    if (++fault.seen == fault.nth) {
      status = {fault.code, std::string(dosName), "injected fault"};
      status.heldOpen = op == Op::Replace && fault.code == dos::kSharingViolation;
      break;
    }
  }
  int k = static_cast<int>(operations.size()) + 1;
  if (status.ok() && faultFrom_ > 0 &&
      (k == faultFrom_ || (faultSpan_ == FaultSpan::FromThenOn && k > faultFrom_))) {
    status = hostStatus(hostErrorFor(op), false, hostPathOf(dosName));
  }
  operations.push_back(Operation{op, std::string(dosName), std::move(text), status.code});
  if (beforeOperation) beforeOperation(operations.back());
  if (static_cast<int>(operations.size()) == outOfMemoryAt_) throw std::bad_alloc();
  return status;
}

std::string MemoryPlatform::nameOf(FileHandle file) const {
  const Open* open = handles_.find(file);
  return open != nullptr ? open->name : std::string();
}

static HostStatus badHandle() {
  return hostStatus(EBADF, false, "(no open file)");
}

OpenResult MemoryPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%02X", dosMode);
  HostStatus fault = injected(Op::Open, dosName, "open " + std::string(dosName) + " mode " + mode);
  if (!fault.ok()) return {kNoHandle, fault};
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) {
    return {kNoHandle, refusal(name, dosName)};
  }
  if (name.entry == nullptr) return {kNoHandle, failure(ENOENT, name.key)};
  if (!name.entry->bytes) return {kNoHandle, failure(EISDIR, name.key)};
  int access = dosMode & 7;
  if (access != 0) {
    if (int refused = refusedChange(FileChange::WriteExisting, name.key, {})) {
      return {kNoHandle, failure(refused, name.key)};
    }
  }
  return {handles_.add(Open{name.entry->bytes, std::string(dosName), name.key, 0,
                            access == 1 || access == 2 ? access : 0}),
          {}};
}

OpenResult MemoryPlatform::createFile(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  HostStatus fault = injected(Op::Create, dosName, "create " + std::string(dosName));
  if (!fault.ok()) return {kNoHandle, fault};
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) {
    return {kNoHandle, refusal(name, dosName)};
  }
  if (name.entry != nullptr && !name.entry->bytes) return {kNoHandle, failure(EISDIR, name.key)};
  if (int refused = refusedChange(
          name.entry != nullptr ? FileChange::WriteExisting : FileChange::MakeNew, name.key, {})) {
    return {kNoHandle, failure(refused, name.key)};
  }
  if (name.entry == nullptr) {
    noteEntry(name.key);
    Entry& entry = entries_[name.key];
    entry.spelling = lastComponent(dosName);
    entry.bytes = std::make_shared<Bytes>();
    name.entry = &entry;
  } else {
    // The file itself is cut to nothing, as under a handle still open on it.
    unflushed(name.entry->bytes).changes.push_back({true, 0, {}});
    name.entry->bytes->clear();
    changed(name.entry->bytes);
  }
  return {handles_.add(Open{name.entry->bytes, std::string(dosName), name.key, 0, 2}), {}};
}

OpenResult MemoryPlatform::createNewFile(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  HostStatus fault = injected(Op::Create, dosName, "create " + std::string(dosName));
  if (!fault.ok()) return {kNoHandle, fault};
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) {
    return {kNoHandle, refusal(name, dosName)};
  }
  if (name.entry != nullptr) {
    return {kNoHandle, failure(name.entry->bytes ? EEXIST : EISDIR, name.key)};
  }
  if (int refused = refusedChange(FileChange::MakeNew, name.key, {})) {
    return {kNoHandle, failure(refused, name.key)};
  }
  noteEntry(name.key);
  Entry& entry = entries_[name.key];
  entry.spelling = lastComponent(dosName);
  entry.bytes = std::make_shared<Bytes>();
  return {handles_.add(Open{entry.bytes, std::string(dosName), name.key, 0, 2}), {}};
}

ReadResult MemoryPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string name = nameOf(file);
  if (breakAfterReads_ > 0) --breakAfterReads_;
  updateBreak();
  HostStatus fault = injected(Op::Read, name, "read " + name + " " + std::to_string(into.size()));
  if (!fault.ok()) return {0, fault};
  Open* open = handle(file);
  if (open == nullptr || open->access == 1) return {0, badHandle()};
  const Bytes& bytes = *open->file;
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(open->position, bytes.size()));
  std::size_t count = std::min(into.size(), bytes.size() - at);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
  if (count > 0) open->position = at + count;
  return {count, {}};
}

HostStatus MemoryPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string name = nameOf(file);
  HostStatus fault =
      injected(Op::Write, name, "write " + name + " " + std::to_string(bytes.size()));
  if (!fault.ok()) return fault;
  Open* open = handle(file);
  if (open == nullptr || open->access == 0) return badHandle();
  if (open->position > kDiskSize || kDiskSize - open->position < bytes.size()) {
    return hostStatus(ENOSPC, false, spelled(open->key));
  }
  if (auto limit = capacity_.find(open->key[0]); limit != capacity_.end()) {
    std::uint64_t end = open->position + bytes.size();
    std::uint64_t growth = end > open->file->size() ? end - open->file->size() : 0;
    if (growth > 0 && bytesOn(limit->first) + growth > limit->second) {
      return hostStatus(ENOSPC, false, spelled(open->key));
    }
  }
  unflushed(open->file)
      .changes.push_back({false, open->position, Bytes(bytes.begin(), bytes.end())});
  Bytes& data = *open->file;
  auto at = static_cast<std::size_t>(open->position);
  if (data.size() < at + bytes.size()) data.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  open->position = at + bytes.size();
  changed(open->file);
  return {};
}

HostStatus MemoryPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string name = nameOf(file);
  HostStatus fault = injected(Op::Seek, name, "seek " + name + " " + std::to_string(offset));
  if (!fault.ok()) return fault;
  Open* open = handle(file);
  if (open == nullptr) return badHandle();
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return hostStatus(EINVAL, false, spelled(open->key));
  }
  open->position = offset;
  return {};
}

SizeResult MemoryPlatform::fileSize(FileHandle file) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string name = nameOf(file);
  HostStatus fault = injected(Op::Size, name, "size " + name);
  if (!fault.ok()) return {0, fault};
  Open* open = handle(file);
  if (open == nullptr) return {0, badHandle()};
  return {open->file->size(), {}};
}

HostStatus MemoryPlatform::syncFile(FileHandle file) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string name = nameOf(file);
  HostStatus fault = injected(Op::Sync, name, "sync " + name);
  if (!fault.ok()) return fault;
  Open* open = handle(file);
  if (open == nullptr) return badHandle();
  flushFile(open->file);
  return {};
}

HostStatus MemoryPlatform::closeFile(FileHandle file) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string name = nameOf(file);
  HostStatus fault = injected(Op::Close, name, "close " + name);
  if (!fault.ok()) return fault;
  Open* open = handle(file);
  if (open == nullptr) return badHandle();
  handles_.close(file);
  return {};
}

HostStatus MemoryPlatform::eraseFile(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  HostStatus fault = injected(Op::Erase, dosName, "erase " + std::string(dosName));
  if (!fault.ok()) return fault;
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) return refusal(name, dosName);
  if (name.entry == nullptr) return failure(ENOENT, name.key);
  if (!name.entry->bytes) return failure(EISDIR, name.key);
  if (int refused = refusedChange(FileChange::Erase, name.key, {})) {
    return failure(refused, name.key);
  }
  noteEntry(name.key);
  entries_.erase(name.key);
  readOnly_.erase(name.key);
  return {};
}

HostStatus MemoryPlatform::eraseEntry(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return eraseFile(dosName);
}

// The new file's entry takes the old one's name, and its spelling when it
// had one: the rename of replaceFile and renameOver alike.
HostStatus MemoryPlatform::moveEntry(const Lookup& from, const Lookup& to,
                                     std::string_view oldName) {
  if (from.wayError != 0 || from.entry == nullptr) return failure(ENOENT, to.key);
  if (to.wayError != 0) return failure(to.wayError, to.key);
  if (!from.entry->bytes) return failure(EISDIR, from.key);
  if (to.entry != nullptr && !to.entry->bytes) return failure(EISDIR, to.key);
  if (from.key == to.key) return {};
  if (int refused = refusedChange(FileChange::MoveOver, from.key, to.key)) {
    return failure(refused, to.key);
  }
  std::string spelling = to.entry != nullptr ? to.entry->spelling : lastComponent(oldName);
  std::shared_ptr<Bytes> bytes = from.entry->bytes;
  noteEntry(from.key);
  noteEntry(to.key);
  entries_.erase(from.key);
  entries_[to.key] = Entry{spelling, std::move(bytes)};
  return {};
}

HostStatus MemoryPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  HostStatus fault = injected(Op::Replace, oldName,
                              "replace " + std::string(oldName) + " by " + std::string(newName));
  if (!fault.ok()) return fault;
  Lookup from = look(newName);
  if (from.unmapped != dos::kOk) return refusal(from, newName);
  Lookup to = look(oldName);
  if (to.unmapped != dos::kOk) return refusal(to, oldName);
  // The new file takes the old one's mode first, which needs the new file.
  if (to.entry != nullptr && (from.wayError != 0 || from.entry == nullptr)) {
    return failure(from.wayError != 0 ? from.wayError : ENOENT, from.key);
  }
  HostStatus moved = moveEntry(from, to, oldName);
  if (moved.ok()) flushFolder(parentKey(to.key));
  return moved;
}

HostStatus MemoryPlatform::syncDirectoryOf(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  HostStatus fault = injected(Op::SyncDir, dosName, "syncdir " + std::string(dosName));
  if (!fault.ok()) return fault;
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk) return refusal(name, dosName);
  if (name.wayError != 0) return failure(name.wayError, parentKey(name.key));
  flushFolder(parentKey(name.key));
  return {};
}

ReadResult MemoryPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string name = nameOf(file);
  HostStatus fault = injected(
      Op::Read, name,
      "read " + name + " " + std::to_string(into.size()) + " at " + std::to_string(offset));
  if (!fault.ok()) return {0, fault};
  Open* open = handle(file);
  if (open == nullptr || open->access == 1) return {0, badHandle()};
  const Bytes& bytes = *open->file;
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
  std::size_t count = std::min(into.size(), bytes.size() - at);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
  return {count, {}};
}

HostStatus MemoryPlatform::renameOver(std::string_view newName, std::string_view oldName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  HostStatus fault = injected(Op::Replace, oldName,
                              "rename " + std::string(oldName) + " by " + std::string(newName));
  if (!fault.ok()) return fault;
  Lookup from = look(newName);
  if (from.unmapped != dos::kOk) return refusal(from, newName);
  Lookup to = look(oldName);
  if (to.unmapped != dos::kOk) return refusal(to, oldName);
  return moveEntry(from, to, oldName);
}

SyncResult MemoryPlatform::syncTogether(std::span<const std::string> dosNames) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string text = "sync together";
  for (const std::string& name : dosNames) text += " " + name;
  HostStatus fault = injected(Op::SyncAll, dosNames.empty() ? "" : dosNames.front(), text);
  if (!fault.ok()) return {0, fault};
  for (std::size_t i = 0; i < dosNames.size(); ++i) {
    Lookup name = look(dosNames[i]);
    if (name.unmapped != dos::kOk) return {i, refusal(name, dosNames[i])};
    if (name.wayError != 0 || name.entry == nullptr) return {i, failure(ENOENT, name.key)};
    if (name.entry->bytes) flushFile(name.entry->bytes);
    flushFolder(parentKey(name.key));
  }
  return {};
}

void MemoryPlatform::changed(const std::shared_ptr<Bytes>& bytes) {
  auto& [kept, changes] = changes_[bytes.get()];
  kept = bytes;
  ++changes;
}

FileIdentity MemoryPlatform::identityOf(const std::shared_ptr<Bytes>& bytes) {
  auto& [kept, changes] = changes_[bytes.get()];
  kept = bytes;
  FileIdentity identity;
  identity.inode = reinterpret_cast<std::uintptr_t>(bytes.get());
  identity.size = bytes->size();
  identity.modifiedNanos = changes;
  return identity;
}

IdentityResult MemoryPlatform::identifyFile(FileHandle file) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string name = nameOf(file);
  HostStatus fault = injected(Op::Identify, name, "identify " + name);
  if (!fault.ok()) return {{}, fault};
  Open* open = handle(file);
  if (open == nullptr) return {{}, badHandle()};
  return {identityOf(open->file), {}};
}

IdentityResult MemoryPlatform::identifyName(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  HostStatus fault = injected(Op::Identify, dosName, "identify " + std::string(dosName));
  if (!fault.ok()) return {{}, fault};
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) return {{}, refusal(name, dosName)};
  if (name.entry == nullptr) return {{}, failure(ENOENT, name.key)};
  if (!name.entry->bytes) {
    // A directory is its entry, which stays in its place while it lives.
    IdentityResult directory;
    auto number = directoryNumbers_.find(name.key);
    directory.identity.inode = number != directoryNumbers_.end()
                                   ? number->second
                                   : reinterpret_cast<std::uintptr_t>(name.entry);
    directory.identity.regular = false;
    return directory;
  }
  return {identityOf(name.entry->bytes), {}};
}

IdentityResult MemoryPlatform::identifyEntry(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return identifyName(dosName);
}

ResolvedName MemoryPlatform::resolveLinks(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  HostStatus fault = injected(Op::Links, dosName, "links " + std::string(dosName));
  return {std::string(dosName), false, fault};
}

HostStatus MemoryPlatform::findDirectory(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk) return refusal(name, dosName);
  if (name.wayError == 0 && isDirectoryKey(name.key)) return {};
  int error = name.wayError != 0 ? name.wayError : name.entry != nullptr ? ENOTDIR : ENOENT;
  HostStatus status = failure(error, name.key);
  status.code = dos::kPathNotFound;
  return status;
}

void MemoryPlatform::putLink(std::string_view dosName) {
  std::string at = key(dosName);
  makeDirectory(parentKey(at));
  entries_.erase(at);
  links_.push_back(at);
}

// The lock file is made empty as a run leaves it; the host's lock itself is
// the clock's business: held by another run until lockHeldUntil. A lock the
// process holds already is held, as the host's lock of one file is.
HostStatus MemoryPlatform::lockExclusive(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string lockKey = key(dosName);
  bool mine = std::find(locked_.begin(), locked_.end(), lockKey) != locked_.end();
  for (const std::string& held : {std::string(), lockKey}) {
    auto until = lockHeldUntil_.find(held);
    if (!mine && until != lockHeldUntil_.end() && clock_ < until->second) {
      return {dos::kSharingViolation, hostPathOf(dosName), "locked by another run"};
    }
  }
  HostStatus fault = injected(Op::Lock, dosName, "lock " + std::string(dosName));
  if (!fault.ok() || mine) return fault;
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) return refusal(name, dosName);
  if (std::find(links_.begin(), links_.end(), name.key) != links_.end()) {
    return {dos::kAccessDenied, hostPathOf(dosName), kLockLinkRefused};
  }
  if (name.entry == nullptr) {
    if (int refused = refusedChange(FileChange::MakeNew, name.key, {})) {
      return failure(refused, name.key);
    }
    noteEntry(name.key);
    entries_[name.key] = Entry{lastComponent(dosName), std::make_shared<Bytes>()};
  }
  locked_.push_back(name.key);
  return {};
}

std::uint64_t MemoryPlatform::bytesOn(char drive) const {
  std::uint64_t bytes = 0;
  for (const auto& [at, entry] : entries_) {
    if (entry.bytes && at[0] == drive) bytes += entry.bytes->size();
  }
  return bytes;
}

int MemoryPlatform::refusedChange(FileChange change, const std::string& at,
                                  const std::string& otherKey) const {
  if (readOnlyDrives_.contains(at[0])) return EROFS;
  switch (change) {
    case FileChange::MakeNew:
      return unwritable_.contains(parentKey(at)) ? EACCES : 0;
    case FileChange::WriteExisting:
      return readOnly_.contains(at) ? EACCES : 0;
    case FileChange::Erase:
#ifdef _WIN32
      if (readOnly_.contains(at)) return EACCES;
#endif
      return unwritable_.contains(parentKey(at)) ? EACCES : 0;
    case FileChange::MoveOver:
      if (readOnlyDrives_.contains(otherKey[0])) return EROFS;
      return unwritable_.contains(parentKey(at)) || unwritable_.contains(parentKey(otherKey))
                 ? EACCES
                 : 0;
  }
  return 0;
}

// Asked as the operation itself decides, without a look at what stands
// there: a name with no place fails in the operation.
HostStatus MemoryPlatform::wouldAllow(FileChange change, std::string_view dosName,
                                      std::string_view otherName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk) return {};
  if (change == FileChange::MoveOver) {
    Lookup to = look(otherName);
    if (to.unmapped != dos::kOk || to.key == name.key) return {};
    int refused = refusedChange(change, name.key, to.key);
    return refused != 0 ? failure(refused, to.key) : HostStatus{};
  }
  if (change == FileChange::WriteExisting && (name.entry == nullptr || !name.entry->bytes)) {
    return {};
  }
  int refused = refusedChange(change, name.key, {});
  return refused != 0 ? failure(refused, name.key) : HostStatus{};
}

FreeSpace MemoryPlatform::freeSpaceAt(std::string_view dosName) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  FreeSpace space;
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk) {
    space.status = refusal(name, dosName);
    return space;
  }
  char drive = name.key[0];
  space.volume = static_cast<unsigned char>(drive);
  auto limit = capacity_.find(drive);
  if (limit == capacity_.end()) {
    space.bytes = std::uint64_t{1} << 62;  // no file this disk holds comes near
  } else {
    std::uint64_t used = bytesOn(drive);
    space.bytes = limit->second > used ? limit->second - used : 0;
  }
  space.full = hostStatus(ENOSPC, false, {});
  return space;
}

void MemoryPlatform::sleepMillis(std::uint32_t millis) {
  std::uint64_t until = clock_ + millis;
  if (breakAtMillis_ > clock_ && breakAtMillis_ < until) until = breakAtMillis_;
  millisSlept += until - clock_;
  clock_ = until;
  updateBreak();
}

std::string MemoryPlatform::environment(std::string_view name) {
  auto found = env_.find(name);
  return found == env_.end() ? std::string() : found->second;
}

MemoryPlatform::Unflushed& MemoryPlatform::unflushed(const std::shared_ptr<Bytes>& file) {
  auto [at, made] = unflushed_.try_emplace(file.get());
  if (made) {
    at->second.file = file;
    at->second.durable = *file;
  }
  return at->second;
}

void MemoryPlatform::noteEntry(const std::string& at) {
  auto& changes = folderChanges_[parentKey(at)];
  if (changes.contains(at)) return;
  auto found = entries_.find(at);
  changes[at] = found == entries_.end() ? std::nullopt : std::optional<Entry>(found->second);
}

void MemoryPlatform::madeDurable(const std::string& at) {
  auto folder = folderChanges_.find(parentKey(at));
  if (folder != folderChanges_.end()) folder->second.erase(at);
  auto found = entries_.find(at);
  if (found != entries_.end() && found->second.bytes) flushFile(found->second.bytes);
}

namespace {

void writeAt(Bytes& file, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  auto at = static_cast<std::size_t>(offset);
  if (file.size() < at + count) file.resize(at + count);
  std::copy_n(bytes, count, file.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

void MemoryPlatform::cutPower(PowerLoss loss) {
  if (loss.folders == FolderLoss::All) {
    for (auto& [folder, changes] : folderChanges_) {
      for (auto& [at, was] : changes) {
        if (was) {
          entries_[at] = std::move(*was);
        } else {
          entries_.erase(at);
        }
      }
    }
  }
  folderChanges_.clear();
  for (auto& [place, file] : unflushed_) {
    Bytes made = std::move(file.durable);
    std::size_t written = 0;
    for (const Unflushed::Change& change : file.changes) written += change.bytes.size();
    // The torn write keeps the first half of what was written, in the
    // order it was written; a cut to nothing before it is kept with it.
    std::size_t kept = loss.data == DataLoss::TornTail ? written / 2 : 0;
    for (const Unflushed::Change& change : file.changes) {
      if (change.truncate) {
        if (loss.data != DataLoss::All) made.clear();
        continue;
      }
      if (loss.data == DataLoss::ZerosKeptLength) {
        auto end = static_cast<std::size_t>(change.offset) + change.bytes.size();
        if (made.size() < end) made.resize(end);
      } else if (loss.data == DataLoss::TornTail) {
        std::size_t count = std::min(kept, change.bytes.size());
        writeAt(made, change.offset, change.bytes.data(), count);
        kept -= count;
        if (count < change.bytes.size()) break;
      }
    }
    *file.file = std::move(made);
    changed(file.file);
  }
  unflushed_.clear();
  handles_.clear();
}

}  // namespace dtw::testing
