/*
 * Keeps a small disk in memory as a map from normalised name to shared byte vector, with a table
 * of open handles beside it. Opening or creating a file adds a table entry that shares the vector
 * and has its own position, and the handle is that entry's index. Calls by handle go through one
 * lookup, which turns unknown and closed handles into a "not open" status. Calls by name work on
 * the map alone, so they never disturb a file that is already open.
 */
#include "fuzz/memory_platform.h"

#include <algorithm>

namespace dtw::fuzzing {
namespace {

HostStatus notOpen() {
  return {dos::kFileNotOpen, {}, "no such open file"};
}

}  // namespace

// Only ASCII letters change, whatever the locale: "l1/dir1.txt" becomes "L1\DIR1.TXT". Each access
// to files_ must go through this, or one file could end up under two spellings.
std::string MemoryPlatform::key(std::string_view dosName) {
  std::string name(dosName);
  for (char& c : name) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

void MemoryPlatform::put(std::string_view dosName, std::string_view bytes) {
  // A new vector takes the name; handles opened earlier go on with the old bytes.
  files_[key(dosName)] = std::make_shared<Bytes>(bytes.begin(), bytes.end());
}

void MemoryPlatform::put(std::string_view dosName, const Bytes& bytes) {
  files_[key(dosName)] = std::make_shared<Bytes>(bytes);
}

// The pointer is borrowed: later writes show through it, and it may dangle once the name is put,
// created, erased or replaced.
const Bytes* MemoryPlatform::find(std::string_view dosName) const {
  auto found = files_.find(key(dosName));
  return found == files_.end() ? nullptr : found->second.get();
}

std::uint64_t MemoryPlatform::positionOf(FileHandle file) const {
  // Bypasses handle(), so a closed file still reports its last position; a handle never given out
  // throws std::out_of_range.
  return handles_.at(static_cast<std::size_t>(file)).position;
}

// The pointer leads into handles_, so the next open or create may invalidate it.
MemoryPlatform::Open* MemoryPlatform::handle(FileHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= handles_.size()) return nullptr;
  Open& open = handles_[static_cast<std::size_t>(file)];
  return open.file ? &open : nullptr;
}

OpenResult MemoryPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  opened.emplace_back(dosName);
  // As on the host: a NUL in a name names no file at all.
  if (dosName.find('\0') != std::string_view::npos) {
    return {kNoHandle, {dos::kPathNotFound, key(dosName), "a NUL byte in the name"}};
  }
  auto found = files_.find(key(dosName));
  if (found == files_.end()) {
    return {kNoHandle, {dos::kFileNotFound, key(dosName), "No such file or directory"}};
  }
  // Low three mode bits of zero mean read-only: 0x40 gives no writing, 0x42 does.
  handles_.push_back(Open{found->second, 0, (dosMode & 7) != 0});
  return {static_cast<FileHandle>(handles_.size() - 1), {}};
}

OpenResult MemoryPlatform::createFile(std::string_view dosName) {
  if (dosName.find('\0') != std::string_view::npos) {
    return {kNoHandle, {dos::kPathNotFound, key(dosName), "a NUL byte in the name"}};
  }
  auto file = std::make_shared<Bytes>();
  // An existing file is not truncated in place but swapped for an empty one.
  files_[key(dosName)] = file;
  handles_.push_back(Open{file, 0, true});
  return {static_cast<FileHandle>(handles_.size() - 1), {}};
}

ReadResult MemoryPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  Open* open = handle(file);
  if (open == nullptr) return {0, notOpen()};
  const Bytes& bytes = *open->file;
  // Clamping to the size keeps the subtraction below from wrapping: with 10 bytes and position 8,
  // a 4-byte request gets 2; from position 50 it gets 0, with success.
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(open->position, bytes.size()));
  std::size_t count = std::min(into.size(), bytes.size() - at);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
  open->position = at + count;
  return {count, {}};
}

HostStatus MemoryPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  Open* open = handle(file);
  if (open == nullptr) return notOpen();
  if (!open->writable) return {dos::kAccessDenied, {}, "opened for reading only"};
  Bytes& data = *open->file;
  // The position is tested first because the unsigned difference would wrap beyond the limit. A
  // write that does not fit stores nothing and leaves the position alone.
  if (open->position > kDiskSize || kDiskSize - open->position < bytes.size()) {
    return {dos::kDiskWriteError, {}, "disk full"};
  }
  auto at = static_cast<std::size_t>(open->position);
  // A gap left by a seek is filled with zeros: 5 bytes at position 15 of a 10-byte file make it 20
  // long.
  if (data.size() < at + bytes.size()) data.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  open->position = at + bytes.size();
  return {};
}

HostStatus MemoryPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  Open* open = handle(file);
  if (open == nullptr) return notOpen();
  // Any offset is accepted here; the size limit applies on writing.
  open->position = offset;
  return {};
}

SizeResult MemoryPlatform::fileSize(FileHandle file) {
  Open* open = handle(file);
  if (open == nullptr) return {0, notOpen()};
  return {open->file->size(), {}};
}

HostStatus MemoryPlatform::syncFile(FileHandle file) {
  return handle(file) ? HostStatus{} : notOpen();
}

HostStatus MemoryPlatform::closeFile(FileHandle file) {
  Open* open = handle(file);
  if (open == nullptr) return notOpen();
  // The entry stays, so other handles keep their numbers and this one is not reused.
  open->file.reset();
  return {};
}

HostStatus MemoryPlatform::eraseFile(std::string_view dosName) {
  if (files_.erase(key(dosName)) == 0) {
    return {dos::kFileNotFound, key(dosName), "No such file or directory"};
  }
  return {};
}

HostStatus MemoryPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  auto found = files_.find(key(newName));
  if (found == files_.end()) {
    return {dos::kFileNotFound, key(newName), "No such file or directory"};
  }
  // Held before the erase, which destroys the map's own reference. Erasing before assigning also
  // lets a file survive being renamed to itself.
  std::shared_ptr<Bytes> file = found->second;
  files_.erase(found);
  files_[key(oldName)] = std::move(file);
  ++replacements;
  return {};
}

HostStatus MemoryPlatform::syncDirectoryOf(std::string_view) {
  return {};
}

// Leaves the handle's position untouched, unlike readFile.
ReadResult MemoryPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
  Open* open = handle(file);
  if (open == nullptr) return {0, notOpen()};
  const Bytes& bytes = *open->file;
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
  std::size_t count = std::min(into.size(), bytes.size() - at);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
  return {count, {}};
}

// A file's place in memory stands for its inode; the disk keeps no times.
static FileIdentity identityOf(const std::shared_ptr<Bytes>& file) {
  FileIdentity identity;
  // The identity follows the bytes through replaceFile, so a handle to a replaced file and its
  // name then give different inodes.
  identity.inode = reinterpret_cast<std::uintptr_t>(file.get());
  identity.size = file->size();
  return identity;
}

IdentityResult MemoryPlatform::identifyFile(FileHandle file) {
  Open* open = handle(file);
  if (open == nullptr) return {{}, notOpen()};
  return {identityOf(open->file), {}};
}

IdentityResult MemoryPlatform::identifyName(std::string_view dosName) {
  auto found = files_.find(key(dosName));
  if (found == files_.end()) return {{}, {dos::kFileNotFound, key(dosName), "No such file"}};
  return {identityOf(found->second), {}};
}

}  // namespace dtw::fuzzing
