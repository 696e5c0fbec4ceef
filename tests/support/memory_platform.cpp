/*
 * Keeps the disk in entries_, a map from a name's single spelling (drive and upper-case path) to a
 * file or, when the entry holds no file, a folder. A name passes through keyOf; look then walks
 * the folders above it and records what blocks the way, and refusal or failure turns that into a
 * host status. Links and the permissions of files and folders lie beside the map under the same
 * keys. injected belongs before an operation's change to the disk: it numbers and logs the
 * operation, and raises the fault, the power cut or the bad_alloc set for it.
 */
#include "tests/support/memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "tests/support/memory_platform_keys.h"

namespace dtw::testing {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Only a to z change; other bytes, such as accented letters of a DOS code page, stay as they are
// whatever the locale.
std::string upper(std::string_view text) {
  std::string made(text);
  for (char& c : made) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return made;
}

}  // namespace

// Only ExitCalled is caught: a std::bad_alloc from outOfMemoryAt goes on to the caller.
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
}

// Builds the key component by component. With C:\BBS current, "..\data/x.dat" starts as C:\BBS,
// drops to C: at "..", and ends as C:\DATA\X.DAT. A NUL only sets unmapped, and the key is still
// made, so callers that care must look at unmapped first.
std::string MemoryPlatform::keyOf(std::string_view dosName, int& unmapped) const {
  unmapped = dos::kOk;
  // As on the host: a NUL in a name names no file at all.
  if (dosName.find('\0') != std::string_view::npos) unmapped = dos::kPathNotFound;
  std::string made;
  std::string_view rest = dosName;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    // A drive letter starts the path at that drive's root, with or without a separator after it:
    // "C:X" is C:\X even when C:\BBS is current.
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
      // At the root no backslash is left to cut at, so ".." stays on the drive.
      if (at != std::string::npos) made.resize(at);
    } else if (!part.empty() && part != ".") {
      made.push_back('\\');
      for (char c : part)
        made.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // The separator goes with its component; a doubled one leaves an empty part, which the next
    // turn skips.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return made;
}

std::string MemoryPlatform::key(std::string_view dosName) const {
  int unmapped = dos::kOk;
  return keyOf(dosName, unmapped);
}

bool MemoryPlatform::isDirectoryKey(std::string_view at) const {
  auto found = entries_.find(at);
  return found != entries_.end() && !found->second.file;
}

// Tells four outcomes apart: no such place (unmapped), a folder on the way missing or a file
// (wayError), nothing at the name itself (all clear but entry null), and something there. The
// entry pointer leads into entries_ and holds until that entry is erased; adding others does not
// move it.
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
    // The first backslash follows the drive at index 2, and the drive was checked above.
    if (end <= 2) continue;
    auto found = entries_.find(at.substr(0, end));
    if (found == entries_.end()) {
      name.wayError = ENOENT;
      return name;
    }
    if (found->second.file) {
      name.wayError = ENOTDIR;
      return name;
    }
  }
  auto found = entries_.find(at);
  if (found != entries_.end()) name.entry = &found->second;
  return name;
}

// Folders are given as the disk spells them. A last component that is not on the disk keeps the
// caller's letters, since spelled could offer only its upper-case key: "new.dat" in a folder
// spelled Bbs gives C:\Bbs\new.dat.
std::string MemoryPlatform::hostPathOf(std::string_view dosName) {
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
  // Starts behind "C:\" and looks up each longer prefix for the spelling of its last component;
  // when end reaches the key's size, from passes it and the loop ends.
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
  // ENOENT means two things to DOS, a missing file or a missing path; the parent folder decides
  // which.
  bool pathMissing = error == ENOENT && !isDirectoryKey(parentKey(at));
  return hostStatus(error, pathMissing, spelled(at));
}

std::map<std::string, std::string> MemoryPlatform::files() const {
  std::map<std::string, std::string> all;
  for (const auto& [at, entry] : entries_) {
    if (!entry.file) continue;
    std::string& bytes = all[spelled(at)];
    bytes.resize(static_cast<std::size_t>(entry.file->bytes.size()));
    entry.file->bytes.read(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  }
  return all;
}

HostStatus MemoryPlatform::refusal(const Lookup& name, std::string_view dosName) const {
  if (name.unmapped != dos::kOk) {
    HostStatus status{name.unmapped, std::string(dosName),
                      "no such drive, or a NUL byte in the name"};
    // A drive with nothing on it, as a POSIX host has no DOSDRIVE_X.
    bool onDrive = dosName.size() >= 2 && dosName[1] == ':';
    // The drive is named as the cause only when the name spells it out and holds no NUL, which is
    // the other reason for an unmapped name.
    if (onDrive && dosName.find('\0') == std::string_view::npos &&
        !isDirectoryKey(name.key.substr(0, 2))) {
      status.unmappedDrive = name.key[0];
    }
    return status;
  }
  return failure(name.wayError, name.key);
}

// Makes each prefix in turn, C:, then C:\BBS, then C:\BBS\LOG. A folder already there keeps its
// spelling, a new one gets the key's upper case, and a file standing on the way is turned into a
// folder.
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
    entry.file.reset();
    if (end == std::string::npos) break;
    from = end + 1;
  }
}

void MemoryPlatform::remove(std::string_view dosName) {
  std::string at = key(dosName);
  // Comes before the erase because madeDurable looks the file up in entries_ and would find none
  // afterwards.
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
  // A file written over keeps the spelling it has; only a new file, or one put in a folder's
  // place, takes the caller's.
  if (!entry.file || entry.spelling.empty()) entry.spelling = lastComponent(dosName);
  // Written over in place, as a file is on a host: a handle open on it sees
  // the new bytes.
  if (!entry.file) entry.file = store_.makeFile();
  store_.replaceBytes(*entry.file, bytes);
  madeDurable(at);
}

void MemoryPlatform::append(std::string_view dosName, std::string_view bytes) {
  std::string grown = text(dosName).value_or(std::string());
  grown.append(bytes);
  put(dosName, grown);
}

const StoredFile* MemoryPlatform::fileAt(std::string_view dosName) const {
  auto found = entries_.find(key(dosName));
  return found == entries_.end() ? nullptr : found->second.file.get();
}

const Bytes* MemoryPlatform::find(std::string_view dosName) const {
  auto found = entries_.find(key(dosName));
  if (found == entries_.end() || !found->second.file) return nullptr;
  const std::shared_ptr<StoredFile>& file = found->second.file;
  // The slot holds the file itself as well as its bytes. Without that, a file erased and freed
  // could leave its address to a new one, which would then share the slot and the pointer given
  // out earlier.
  auto& [kept, bytes] = found_[file.get()];
  kept = file;
  bytes.resize(static_cast<std::size_t>(file->bytes.size()));
  file->bytes.read(0, bytes);
  return &bytes;
}

std::optional<std::string> MemoryPlatform::text(std::string_view dosName) const {
  const StoredFile* file = fileAt(dosName);
  if (file == nullptr) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(file->bytes.size()), '\0');
  file->bytes.read(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  return bytes;
}

std::vector<std::string> MemoryPlatform::namesIn(std::string_view dosDir) const {
  // The closing backslash keeps C:\BBS2 out of a listing of C:\BBS; the second test below leaves
  // out what lies deeper.
  std::string prefix = key(dosDir) + "\\";
  // entries_ has no order of its own, so the names are sorted by key here.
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
  const Open* open = store_.find(file);
  if (open == nullptr) throw std::out_of_range("not an open file");
  return open->position;
}

// The clock, the log and the hooks are not touched. As operations are numbered by the length of
// the log, the next run counts on from this one unless the test clears the log.
void MemoryPlatform::endProcess() {
  store_.closeAll();
  faults_.clear();
  breakAfterReads_ = -1;
  breakAtMillis_ = 0;
  // Has to follow both resets above, or the break word would keep the old run's break.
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

// The order matters. With four operations logged, the next has k = 5: a power cut at 5 throws with
// the log still at four, while outOfMemoryAt(5) throws once the fifth is logged, though not made.
// The hooks run before the fault is decided, so a fault they add can still strike this operation.
HostStatus MemoryPlatform::injected(Op op, std::string_view dosName, std::string text) {
  int k = static_cast<int>(operations.size()) + 1;
  if (power_.cutsAt(k)) {
    // The disk is cut back before the throw, so whoever catches PowerCut finds it as the loss left
    // it.
    cutPower(power_.armedLoss());
    throw PowerCut{};
  }
  hooks_.reached(op);
  HostStatus status = faults_.faultOf(op, dosName, k, [&] { return hostPathOf(dosName); });
  operations.push_back(Operation{op, std::string(dosName), std::move(text), status.code});
  if (beforeOperation) beforeOperation(operations.back());
  if (static_cast<int>(operations.size()) == outOfMemoryAt_) throw std::bad_alloc();
  return status;
}

// Neither logged nor open to injected faults, as it does not pass through injected.
HostStatus MemoryPlatform::findDirectory(std::string_view dosName) {
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk) return refusal(name, dosName);
  if (name.wayError == 0 && isDirectoryKey(name.key)) return {};
  int error = name.wayError != 0 ? name.wayError : name.entry != nullptr ? ENOTDIR : ENOENT;
  HostStatus status = failure(error, name.key);
  // A file in the folder's place and a missing folder share one DOS code; the text still tells
  // them apart.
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
  std::string lockKey = key(dosName);
  bool mine = std::find(locked_.begin(), locked_.end(), lockKey) != locked_.end();
  // The empty key stands for every lock. A lock held until 1500 is refused at 1499 and free at
  // 1500; such a refusal returns before injected, so it is not logged and takes no operation
  // number.
  for (const std::string& held : {std::string(), lockKey}) {
    auto until = lockHeldUntil_.find(held);
    if (!mine && until != lockHeldUntil_.end() && clock_ < until->second) {
      return {dos::kSharingViolation, hostPathOf(dosName), "locked by another run"};
    }
  }
  HostStatus fault = injected(Op::Lock, dosName, "lock " + std::string(dosName));
  // A lock already held still counts as an operation and can fail, but its key is not added a
  // second time.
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
    makeFileAt(name, dosName);
  }
  locked_.push_back(name.key);
  return {};
}

// Counts by the drive letter that opens each key, so drive has to be upper case. An erased file no
// longer counts, even while a handle keeps it open.
std::uint64_t MemoryPlatform::bytesOn(char drive) const {
  std::uint64_t bytes = 0;
  for (const auto& [at, entry] : entries_) {
    if (entry.file && at[0] == drive) bytes += entry.file->bytes.size();
  }
  return bytes;
}

// A read-only drive outranks the rest. Writing a file asks for permission on the file, while
// making, erasing or moving one changes a folder's entries and so asks the folder.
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
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk) return {};
  if (change == FileChange::MoveOver) {
    Lookup to = look(otherName);
    // A file moved onto itself changes nothing, so there is nothing to refuse.
    if (to.unmapped != dos::kOk || to.key == name.key) return {};
    int refused = refusedChange(change, name.key, to.key);
    return refused != 0 ? failure(refused, to.key) : HostStatus{};
  }
  if (change == FileChange::WriteExisting && (name.entry == nullptr || !name.entry->file)) {
    return {};
  }
  int refused = refusedChange(change, name.key, {});
  return refused != 0 ? failure(refused, name.key) : HostStatus{};
}

FreeSpace MemoryPlatform::freeSpaceAt(std::string_view dosName) {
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
    // A test's put does not look at the limit and may pass it: with a capacity of 500 and 550
    // bytes held, the unsigned difference would wrap to a huge number instead of 0.
    space.bytes = limit->second > used ? limit->second - used : 0;
  }
  space.full = hostStatus(ENOSPC, false, {});
  return space;
}

void MemoryPlatform::sleepMillis(std::uint32_t millis) {
  std::uint64_t until = clock_ + millis;
  // At clock 1000 with a break due at 1200, a sleep of 500 ends at 1200 and adds 200 to
  // millisSlept. A break already due no longer shortens a sleep.
  if (breakAtMillis_ > clock_ && breakAtMillis_ < until) until = breakAtMillis_;
  millisSlept += until - clock_;
  clock_ = until;
  updateBreak();
}

std::string MemoryPlatform::environment(std::string_view name) {
  auto found = env_.find(name);
  return found == env_.end() ? std::string() : found->second;
}

// Has to run before the change, as it passes on the entry as it stands now, or null when the name
// is not there.
void MemoryPlatform::noteEntry(const std::string& at) {
  auto found = entries_.find(at);
  power_.noteEntry(parentKey(at), at, found == entries_.end() ? nullptr : &found->second);
}

void MemoryPlatform::madeDurable(const std::string& at) {
  auto found = entries_.find(at);
  power_.madeDurable(parentKey(at), at,
                     found == entries_.end() ? nullptr : found->second.file.get());
}

void MemoryPlatform::cutPower(PowerLoss loss) {
  // Each name handed back either gets its earlier entry again or, without one, leaves the disk.
  power_.cut(loss, store_, [&](const std::string& at, std::optional<Entry> was) {
    if (was) {
      entries_[at] = std::move(*was);
    } else {
      entries_.erase(at);
    }
  });
  store_.closeAll();
}

}  // namespace dtw::testing
