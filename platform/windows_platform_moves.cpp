#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows_host.h"
#include "platform/windows_platform.h"

namespace dtw {

namespace {

// The attributes SetFileAttributesW takes back.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;

// Why a link is not erased where the host would remove the file it leads
// to in its place (Wine, for a Linux link).
constexpr const char* kHiddenLinkRefused =
    "a link this host removes only with the file it leads to";

// No attributes at all are set as FILE_ATTRIBUTE_NORMAL: a zero would
// change nothing.
bool setAttributes(const std::wstring& path, DWORD attributes) {
  return SetFileAttributesW(path.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) !=
         0;
}

// Whether another program has the file at path open: an open that
// shares nothing is refused with a sharing violation then. The probe
// reads nothing and is closed at once.
bool heldByAnother(const std::wstring& path) {
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// A path as its folder spells the last name (the case-insensitive file
// system finds DIR1.TXT for DIR1.txt), with the attributes of what stands
// there; the path as it is when nothing does.
struct OnDisk {
  std::wstring path;
  bool found = false;
  DWORD attributes = 0;
};

OnDisk onDisk(const std::wstring& path) {
  OnDisk at{path};
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return at;
  FindClose(search);
  at.path = parentOf(path);
  if (!isSeparator(at.path.back())) at.path.push_back(L'\\');
  at.path.append(found.cFileName);
  at.found = true;
  at.attributes = found.dwFileAttributes;
  return at;
}

}  // namespace

HostStatus WindowsPlatform::eraseFile(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  if (!DeleteFileW(name.path.c_str())) return failure(GetLastError(), name.path);
  takeUnflushed(name.path);
  return {};
}

// DeleteFileW removes a symbolic link itself, a reparse point.
HostStatus WindowsPlatform::eraseEntry(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  if (hiddenLink(name.path)) {
    return {dos::kAccessDenied, displayPath(name.path), kHiddenLinkRefused};
  }
  return eraseFile(dosName);
}

// A node or an editor that holds the listing open without delete sharing
// refuses the replace for as long as it does: wait for it a little while.
HostStatus WindowsPlatform::moveOverHeld(const std::wstring& from, const std::wstring& target) {
  std::uint64_t start = GetTickCount64();
  while (!MoveFileExW(from.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (held && GetTickCount64() - start < kReplaceRetryMillis) {
      Sleep(50);
      continue;
    }
    HostStatus failed = failure(error, target);
    // Access denied is a held file too when another program has the file
    // open: a holder that shares deletion still keeps a replace from taking
    // its name. An open that shares nothing finds any holder, with a
    // sharing violation.
    if (error == ERROR_SHARING_VIOLATION) {
      failed.heldOpen = true;
    } else if (error == ERROR_ACCESS_DENIED) {
      failed.heldOpen = heldByAnother(target);
    }
    return failed;
  }
  return {};
}

HostStatus WindowsPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  WindowsName from = resolve(newName);
  if (from.code != dos::kOk) return unmapped(from.code, newName);
  WindowsName to = resolve(oldName);
  if (to.code != dos::kOk) return unmapped(to.code, oldName);
  // The file read keeps its spelling on disk and the attributes the sysop
  // gave it. The archive bit is the new file's own: its bytes are new, and
  // a backup must take it.
  OnDisk replaced = onDisk(to.path);
  const std::wstring& target = replaced.path;
  DWORD kept = 0;
  DWORD old = INVALID_FILE_ATTRIBUTES;
  if (replaced.found) {
    old = replaced.attributes & kSettableAttributes;
    kept = old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  }
  // A read-only file refuses to be replaced: it is made writable for the
  // move alone. The new file gets the attributes only once it is in place,
  // so that a DIR<j>.NEW a failed replace leaves behind stays a plain file
  // the next run can write over.
  bool readOnly = (kept & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !setAttributes(target, old & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return failure(GetLastError(), target);
  }
  HostStatus moved = moveOverHeld(from.path, target);
  if (!moved.ok()) {
    if (readOnly) setAttributes(target, old);
    return moved;
  }
  movedUnflushed(from.path, target);
  if (kept != 0 && !setAttributes(target, kept | FILE_ATTRIBUTE_ARCHIVE)) {
    return failure(GetLastError(), target);
  }
  return {};
}

// The move was written through; Windows has no separate flush of a folder.
HostStatus WindowsPlatform::syncDirectoryOf(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  return {};
}

// Every move is written through: nothing of the folder is left to flush.
HostStatus WindowsPlatform::renameOver(std::string_view newName, std::string_view oldName) {
  return replaceFile(newName, oldName);
}

// Windows flushes a file only through a handle that may write it, one file
// at a time, and has no flush of a folder at all: the moves are written
// through instead. A file the run wrote and closed without a flush is opened
// again and flushed. Any other (a listing already put in place, whose bytes
// were flushed before the move) is flushed when it can be, which commits
// the file system's record of its move too; a node that reads it without
// sharing writes refuses that, and then nothing is lost.
SyncResult WindowsPlatform::syncTogether(std::span<const std::string> dosNames) {
  for (std::size_t i = 0; i < dosNames.size(); ++i) {
    WindowsName name = resolve(dosNames[i]);
    if (name.code != dos::kOk) return {i, unmapped(name.code, dosNames[i])};
    bool pending = isUnflushed(name.path);
    HANDLE handle = CreateFileW(name.path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (!pending) continue;
      return {i, failure(GetLastError(), name.path)};
    }
    bool flushed = FlushFileBuffers(handle) != 0;
    DWORD error = GetLastError();
    CloseHandle(handle);
    if (!flushed) return {i, failure(error, name.path)};
    takeUnflushed(name.path);
  }
  return {};
}

void WindowsPlatform::noteUnflushed(const std::wstring& path) {
  if (!isUnflushed(path)) unflushed_.push_back(path);
}

bool WindowsPlatform::isUnflushed(const std::wstring& path) const {
  return std::any_of(unflushed_.begin(), unflushed_.end(),
                     [&](const std::wstring& known) { return sameHostPath(known, path); });
}

void WindowsPlatform::takeUnflushed(const std::wstring& path) {
  std::erase_if(unflushed_, [&](const std::wstring& known) { return sameHostPath(known, path); });
}

void WindowsPlatform::movedUnflushed(const std::wstring& from, const std::wstring& to) {
  bool pending = isUnflushed(from);
  takeUnflushed(from);
  takeUnflushed(to);
  if (pending) unflushed_.push_back(to);
}

namespace {

// The root of the volume path lies on (C:\, a mounted folder's), with
// its closing separator; empty when Windows cannot say.
std::wstring volumeRootOf(const std::wstring& path) {
  std::vector<wchar_t> root(path.size() + 2);
  if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return {};
  return root.data();
}

bool readOnlyVolume(const std::wstring& path) {
  std::wstring root = volumeRootOf(path);
  DWORD flags = 0;
  return !root.empty() &&
         GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_READ_ONLY_VOLUME) != 0;
}

// A file (not a folder) with the read-only attribute.
bool readOnlyFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ==
             FILE_ATTRIBUTE_READONLY;
}

}  // namespace

// An open with the access the change needs, closed at once, changes
// nothing and meets what the change would: the read-only attribute, the
// file's ACL, a program that holds it without sharing.
HostStatus WindowsPlatform::probeChange(FileChange change, const std::wstring& path) {
  DWORD access = change == FileChange::Erase ? DELETE : GENERIC_READ | GENERIC_WRITE;
  DWORD flags = change == FileChange::Erase
                    ? FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS
                    : FILE_ATTRIBUTE_NORMAL;
  HANDLE probe =
      CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return {};
  }
  DWORD error = GetLastError();
  // Nothing there, or a folder: what stands at the name is the change's
  // own business.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return failure(error, path);
}

// A read-only volume refuses every change; a file's read-only attribute
// refuses its erasure, and its opening for writing is tried. The file a
// replace puts another in the place of may be read-only: the replace
// clears the attribute for the move and gives it back.
HostStatus WindowsPlatform::wouldAllow(FileChange change, std::string_view dosName,
                                       std::string_view otherName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return {};  // the operation says why
  if (change == FileChange::MoveOver) {
    WindowsName to = resolve(otherName);
    if (to.code != dos::kOk) return {};
    if (!readOnlyVolume(to.path)) return {};
    // Named as the replace names it: in its spelling on disk.
    return failure(ERROR_WRITE_PROTECT, onDisk(to.path).path);
  }
  if (readOnlyVolume(name.path)) return failure(ERROR_WRITE_PROTECT, name.path);
  if (change == FileChange::MakeNew) return {};
  // The probe below would open the link itself; its erasure is refused.
  if (change == FileChange::Erase && hiddenLink(name.path)) {
    return {dos::kAccessDenied, displayPath(name.path), kHiddenLinkRefused};
  }
  if (change == FileChange::Erase && readOnlyFile(name.path)) {
    return failure(ERROR_ACCESS_DENIED, name.path);
  }
  return probeChange(change, name.path);
}

// What GetDiskFreeSpaceEx gives the caller (its quota counted), the
// cluster as the block a file takes, the volume by its serial number.
FreeSpace WindowsPlatform::freeSpaceAt(std::string_view dosName) {
  FreeSpace space;
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) {
    space.status = unmapped(name.code, dosName);
    return space;
  }
  std::wstring folder = parentOf(name.path);
  if (!isSeparator(folder.back())) folder.push_back(L'\\');
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    space.status = failure(GetLastError(), folder);
    return space;
  }
  std::wstring root = volumeRootOf(folder);
  DWORD serial = 0;
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (root.empty() ||
      !GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) ||
      !GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &clusters)) {
    space.status = failure(GetLastError(), folder);
    return space;
  }
  space.volume = serial;
  space.bytes = available.QuadPart;
  space.blockSize = std::uint64_t{sectorsPerCluster} * bytesPerSector;
  space.full = {dosCodeFromWindowsError(ERROR_DISK_FULL), {}, windowsErrorText(ERROR_DISK_FULL)};
  return space;
}

}  // namespace dtw
