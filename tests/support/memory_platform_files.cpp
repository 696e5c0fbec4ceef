// The test disk's file operations: each logged and given its fault first,
// then made as the host makes it, with the host's error where it fails.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "tests/support/memory_platform.h"
#include "tests/support/memory_platform_keys.h"

namespace dtw::testing {
namespace {

// Answers both for a handle that isn't open and for one whose access does not allow the call.
HostStatus badHandle() {
  return hostStatus(EBADF, false, "(no open file)");
}

}  // namespace

// Both callers come here only when the name has no entry. The entry is noted first, while the name
// is still absent: indexing entries_ puts it there.
MemoryPlatform::Entry& MemoryPlatform::makeFileAt(const Lookup& name, std::string_view dosName) {
  noteEntry(name.key);
  Entry& entry = entries_[name.key];
  entry.spelling = lastComponent(dosName);
  entry.file = store_.makeFile();
  return entry;
}

// The handle shares the StoredFile with the entry, so erasing or renaming the entry leaves the
// handle its bytes. Access 0 is refused by writeFile and 1 by the two reads; 2 passes both.
FileHandle MemoryPlatform::openOn(const Entry& entry, std::string_view dosName,
                                  const std::string& key, int access) {
  Open open;
  open.file = entry.file;
  open.access = access;
  open.name = std::string(dosName);
  open.key = key;
  return store_.open(std::move(open));
}

// The common start of every call on a handle: it finds the name, logs the operation and takes its
// fault. A null open in the result means stop and return the status. An unknown handle is still
// logged, with an empty name, before it gets EBADF.
MemoryPlatform::OnHandle MemoryPlatform::onHandle(FileHandle file, Op op, std::string_view verb,
                                                  std::string_view detail) {
  Open* open = handle(file);
  std::string name = open != nullptr ? open->name : std::string();
  std::string text = std::string(verb).append(" ").append(name).append(detail);
  HostStatus fault = injected(op, name, std::move(text));
  if (!fault.ok()) return {nullptr, fault};
  // Looked up again: a hook run before the operation may have closed it.
  open = handle(file);
  if (open == nullptr) return {nullptr, badHandle()};
  return {open, {}};
}

OpenResult MemoryPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%02X", dosMode);
  HostStatus fault = injected(Op::Open, dosName, "open " + std::string(dosName) + " mode " + mode);
  if (!fault.ok()) return {kNoHandle, fault};
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) {
    return {kNoHandle, refusal(name, dosName)};
  }
  if (name.entry == nullptr) return {kNoHandle, failure(ENOENT, name.key)};
  if (!name.entry->file) return {kNoHandle, failure(EISDIR, name.key)};
  // The low three bits are the access: mode 42 hex gives 2, read and write. Any value but 0 must
  // pass the write check below; 3 to 7 then open with access 0, as reading only.
  int access = dosMode & 7;
  if (access != 0) {
    if (int refused = refusedChange(FileChange::WriteExisting, name.key, {})) {
      return {kNoHandle, failure(refused, name.key)};
    }
  }
  return {openOn(*name.entry, dosName, name.key, access == 1 || access == 2 ? access : 0), {}};
}

// An existing file keeps its StoredFile and loses only its bytes, so its identity and its other
// handles stay. A directory under the name gives EISDIR before any permission is asked.
OpenResult MemoryPlatform::createFile(std::string_view dosName) {
  HostStatus fault = injected(Op::Create, dosName, "create " + std::string(dosName));
  if (!fault.ok()) return {kNoHandle, fault};
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) {
    return {kNoHandle, refusal(name, dosName)};
  }
  if (name.entry != nullptr && !name.entry->file) return {kNoHandle, failure(EISDIR, name.key)};
  if (int refused = refusedChange(
          name.entry != nullptr ? FileChange::WriteExisting : FileChange::MakeNew, name.key, {})) {
    return {kNoHandle, failure(refused, name.key)};
  }
  if (name.entry == nullptr) {
    // Fills in the looked-up entry, so that the return below serves a new file and an old one
    // alike.
    name.entry = &makeFileAt(name, dosName);
  } else {
    // The file itself is cut to nothing, as under a handle still open on it.
    power_.noteTruncate(name.entry->file);
    // Noted before it is made: the first change since a flush copies the file's bytes as the
    // durable ones, and after the cut that copy would be empty.
    store_.truncate(*name.entry->file);
  }
  return {openOn(*name.entry, dosName, name.key, 2), {}};
}

// Logged with the same kind and text as createFile, so a fault set for Op::Create reaches either.
// Here a name already taken is an error and nothing on the disk changes.
OpenResult MemoryPlatform::createNewFile(std::string_view dosName) {
  HostStatus fault = injected(Op::Create, dosName, "create " + std::string(dosName));
  if (!fault.ok()) return {kNoHandle, fault};
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) {
    return {kNoHandle, refusal(name, dosName)};
  }
  if (name.entry != nullptr) {
    return {kNoHandle, failure(name.entry->file ? EEXIST : EISDIR, name.key)};
  }
  if (int refused = refusedChange(FileChange::MakeNew, name.key, {})) {
    return {kNoHandle, failure(refused, name.key)};
  }
  return {openOn(makeFileAt(name, dosName), dosName, name.key, 2), {}};
}

ReadResult MemoryPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  // Counted before the handle is looked at, so a read that fails counts too. readFileAt leaves
  // this count alone.
  if (breakAfterReads_ > 0) --breakAfterReads_;
  updateBreak();
  auto [open, status] = onHandle(file, Op::Read, "read", " " + std::to_string(into.size()));
  if (open == nullptr) return {0, status};
  if (open->access == 1) return {0, badHandle()};
  return {store_.read(*open, into), {}};
}

ReadResult MemoryPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
  auto [open, status] = onHandle(
      file, Op::Read, "read", " " + std::to_string(into.size()) + " at " + std::to_string(offset));
  if (open == nullptr) return {0, status};
  if (open->access == 1) return {0, badHandle()};
  return {MemoryFileStore::readAt(*open, offset, into), {}};
}

// Gives 0 when the write may go ahead, else the error number. It is asked before a byte is stored,
// so a write is made whole or not at all.
int MemoryPlatform::refusedWrite(const Open& open, std::size_t count) const {
  // Subtracting instead of adding keeps a huge position or count from wrapping round. With a size
  // of 100 and a position of 90, 10 is left and a count of 20 is refused. The sum below is then
  // within kDiskSize.
  if (open.position > kDiskSize || kDiskSize - open.position < count) return ENOSPC;
  // Limits are kept by the key's first character; a key without one is held to kDiskSize only.
  if (auto limit = capacity_.find(open.key[0]); limit != capacity_.end()) {
    std::uint64_t end = open.position + count;
    std::uint64_t size = open.file->bytes.size();
    // Only growth uses up room: 30 bytes at 90 in a file of 100 end at 120 and need 20 more.
    // Writing over old bytes therefore works on a full drive.
    std::uint64_t growth = end > size ? end - size : 0;
    if (growth > 0 && bytesOn(limit->first) + growth > limit->second) return ENOSPC;
  }
  return 0;
}

HostStatus MemoryPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  auto [open, status] = onHandle(file, Op::Write, "write", " " + std::to_string(bytes.size()));
  if (open == nullptr) return status;
  if (open->access == 0) return badHandle();
  if (int refused = refusedWrite(*open, bytes.size())) {
    return hostStatus(refused, false, spelled(open->key));
  }
  // The old bytes must be noted before the store changes them, and at the position the write
  // starts from.
  power_.noteWrite(open->file, open->position, bytes);
  store_.write(*open, bytes);
  return {};
}

// A position past the file's end is accepted and leaves the size alone; refusedWrite judges it
// when a write comes. Above the largest signed 64-bit value the position stays as it was.
HostStatus MemoryPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  auto [open, status] = onHandle(file, Op::Seek, "seek", " " + std::to_string(offset));
  if (open == nullptr) return status;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return hostStatus(EINVAL, false, spelled(open->key));
  }
  open->position = offset;
  return {};
}

SizeResult MemoryPlatform::fileSize(FileHandle file) {
  auto [open, status] = onHandle(file, Op::Size, "size");
  if (open == nullptr) return {0, status};
  return {open->file->bytes.size(), {}};
}

// Makes the bytes durable but not the name: a new file's entry can still be lost until its folder
// is flushed.
HostStatus MemoryPlatform::syncFile(FileHandle file) {
  auto [open, status] = onHandle(file, Op::Sync, "sync");
  if (open == nullptr) return status;
  power_.flushFile(*open->file);
  return {};
}

// power_ is not told, so closing makes nothing durable: unflushed writes can still be lost in a
// cut.
HostStatus MemoryPlatform::closeFile(FileHandle file) {
  auto [open, status] = onHandle(file, Op::Close, "close");
  if (open == nullptr) return status;
  store_.close(file);
  return {};
}

HostStatus MemoryPlatform::eraseFile(std::string_view dosName) {
  HostStatus fault = injected(Op::Erase, dosName, "erase " + std::string(dosName));
  if (!fault.ok()) return fault;
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) return refusal(name, dosName);
  if (name.entry == nullptr) return failure(ENOENT, name.key);
  if (!name.entry->file) return failure(EISDIR, name.key);
  if (int refused = refusedChange(FileChange::Erase, name.key, {})) {
    return failure(refused, name.key);
  }
  // Noted while the entry still exists, so that a cut can bring it back. The read-only mark goes
  // with the entry, or a later file of this name would inherit it.
  noteEntry(name.key);
  entries_.erase(name.key);
  readOnly_.erase(name.key);
  return {};
}

// resolveLinks gives each name back as it came, so the entry and the file it names are erased
// alike, and logged alike.
HostStatus MemoryPlatform::eraseEntry(std::string_view dosName) {
  return eraseFile(dosName);
}

// The new file's entry takes the old one's name, and its spelling when it
// had one: the rename of replaceFile and renameOver alike.
HostStatus MemoryPlatform::moveEntry(const Lookup& from, const Lookup& to,
                                     std::string_view oldName) {
  if (from.wayError != 0 || from.entry == nullptr) return failure(ENOENT, to.key);
  if (to.wayError != 0) return failure(to.wayError, to.key);
  if (!from.entry->file) return failure(EISDIR, from.key);
  if (to.entry != nullptr && !to.entry->file) return failure(EISDIR, to.key);
  // A name moved onto itself is done already; it succeeds without asking for permission or noting
  // a change.
  if (from.key == to.key) return {};
  if (int refused = refusedChange(FileChange::MoveOver, from.key, to.key)) {
    return failure(refused, to.key);
  }
  // Spelling and file are copied out before the erase, which leaves from.entry dangling. Moving
  // over an entry spelled "Board.dat" by the name "BOARD.DAT" keeps "Board.dat".
  std::string spelling = to.entry != nullptr ? to.entry->spelling : lastComponent(oldName);
  std::shared_ptr<StoredFile> file = from.entry->file;
  noteEntry(from.key);
  noteEntry(to.key);
  entries_.erase(from.key);
  entries_[to.key] = Entry{spelling, std::move(file)};
  return {};
}

// newName is the source and oldName the target, which the source's file takes over. Only the
// entries are moved: the file's own unflushed bytes stay unflushed.
HostStatus MemoryPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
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
  // Only the target's folder is flushed. If the source lay in another, a cut can still bring its
  // old entry back there.
  if (moved.ok()) power_.flushFolder(parentKey(to.key));
  return moved;
}

// The name itself need not exist, only the way to it, so this also makes an erase durable.
HostStatus MemoryPlatform::syncDirectoryOf(std::string_view dosName) {
  HostStatus fault = injected(Op::SyncDir, dosName, "syncdir " + std::string(dosName));
  if (!fault.ok()) return fault;
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk) return refusal(name, dosName);
  if (name.wayError != 0) return failure(name.wayError, parentKey(name.key));
  power_.flushFolder(parentKey(name.key));
  return {};
}

// Shares Op::Replace with replaceFile but flushes no folder: a cut can undo the rename until
// syncDirectoryOf is called.
HostStatus MemoryPlatform::renameOver(std::string_view newName, std::string_view oldName) {
  HostStatus fault = injected(Op::Replace, oldName,
                              "rename " + std::string(oldName) + " by " + std::string(newName));
  if (!fault.ok()) return fault;
  Lookup from = look(newName);
  if (from.unmapped != dos::kOk) return refusal(from, newName);
  Lookup to = look(oldName);
  if (to.unmapped != dos::kOk) return refusal(to, oldName);
  return moveEntry(from, to, oldName);
}

// One operation in the log, with one fault, filed under the first name. The names are flushed in
// order and the first failure stops it: if the second of three is missing, the result holds index
// 1 and the first stays flushed.
SyncResult MemoryPlatform::syncTogether(std::span<const std::string> dosNames) {
  std::string text = "sync together";
  for (const std::string& name : dosNames) text += " " + name;
  HostStatus fault = injected(Op::SyncAll, dosNames.empty() ? "" : dosNames.front(), text);
  if (!fault.ok()) return {0, fault};
  for (std::size_t i = 0; i < dosNames.size(); ++i) {
    Lookup name = look(dosNames[i]);
    if (name.unmapped != dos::kOk) return {i, refusal(name, dosNames[i])};
    if (name.wayError != 0 || name.entry == nullptr) return {i, failure(ENOENT, name.key)};
    // A directory has no bytes to flush, only its entry in the parent folder.
    if (name.entry->file) power_.flushFile(*name.entry->file);
    power_.flushFolder(parentKey(name.key));
  }
  return {};
}

// The identity belongs to the StoredFile, so it stays the same through a rename; comparing it with
// identifyName tells whether a name still leads to the open file.
IdentityResult MemoryPlatform::identifyFile(FileHandle file) {
  auto [open, status] = onHandle(file, Op::Identify, "identify");
  if (open == nullptr) return {{}, status};
  return {open->file->identity, {}};
}

IdentityResult MemoryPlatform::identifyName(std::string_view dosName) {
  HostStatus fault = injected(Op::Identify, dosName, "identify " + std::string(dosName));
  if (!fault.ok()) return {{}, fault};
  Lookup name = look(dosName);
  if (name.unmapped != dos::kOk || name.wayError != 0) return {{}, refusal(name, dosName)};
  if (name.entry == nullptr) return {{}, failure(ENOENT, name.key)};
  if (!name.entry->file) {
    // A directory is its entry, which stays in its place while it lives.
    IdentityResult directory;
    auto number = directoryNumbers_.find(name.key);
    // A number listed for the key comes before the entry's address.
    directory.identity.inode = number != directoryNumbers_.end()
                                   ? number->second
                                   : reinterpret_cast<std::uintptr_t>(name.entry);
    directory.identity.regular = false;
    return directory;
  }
  return {name.entry->file->identity, {}};
}

IdentityResult MemoryPlatform::identifyEntry(std::string_view dosName) {
  return identifyName(dosName);
}

// The name is not looked up, so one that doesn't exist succeeds too, unless a fault is set.
ResolvedName MemoryPlatform::resolveLinks(std::string_view dosName) {
  HostStatus fault = injected(Op::Links, dosName, "links " + std::string(dosName));
  return {std::string(dosName), false, fault};
}

}  // namespace dtw::testing
