// What stands at a name: a file's identity, a link's target, the name as
// the file system spells it, a folder.
#include <cstdint>
#include <string>

#include "platform/windows_host.h"
#include "platform/windows_platform.h"

namespace dtw {
namespace {

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // Ticks of 100 ns since 1601, as nanoseconds since 1970: counted from
  // 1601 they would not fit.
  std::uint64_t ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                        info.ftLastWriteTime.dwLowDateTime;
  constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
  identity.modifiedNanos = (static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970) * 100;
  identity.links = info.nNumberOfLinks;
  identity.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return identity;
}

}  // namespace

IdentityResult WindowsPlatform::identifyFile(FileHandle file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handleOf(file), &info)) {
    return {{}, failureOf(GetLastError(), file)};
  }
  return {identityOf(info), {}};
}

// What stands at dosName, opened for its attributes alone: with
// followLinks the file a link leads to, else the entry itself, a link
// marked as such (and never a plain file).
IdentityResult WindowsPlatform::identifyAt(std::string_view dosName, bool followLinks) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return {{}, unmapped(name.code, dosName)};
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = CreateFileW(name.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, failure(GetLastError(), name.path)};
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  DWORD error = GetLastError();
  bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  if (!known) return {{}, failure(error, name.path)};
  IdentityResult identified{identityOf(info), {}};
  if (!followLinks) {
    identified.identity.link =
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || hiddenLink(name.path);
  }
  identified.identity.regular = identified.identity.regular && onDisk && !identified.identity.link;
  return identified;
}

IdentityResult WindowsPlatform::identifyName(std::string_view dosName) {
  return identifyAt(dosName, /*followLinks=*/true);
}

IdentityResult WindowsPlatform::identifyEntry(std::string_view dosName) {
  return identifyAt(dosName, /*followLinks=*/false);
}

// A name is a link when the file it comes to is not the entry of that name
// in its folder: a symbolic link (a reparse point that stands for another
// name), or a link of the Linux file system that Wine follows without
// showing it as one. Folders on the way may be links or junctions; only the
// last name counts, as on a POSIX host. A link stays a link: the file it
// leads to is rewritten beside itself, on its own volume, where the rename
// can take its place in one step; replacing the link instead would make it
// a plain file and leave its target without counts.
ResolvedName WindowsPlatform::resolveLinks(std::string_view dosName) {
  ResolvedName resolved{std::string(dosName), false, {}};
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return resolved;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(name.path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return resolved;  // nothing there: the open says why
  FindClose(search);
  DWORD error = 0;
  std::wstring target = finalPathOf(name.path, error);
  if (target.empty()) {
    // A link that leads nowhere, or to a file that cannot be reached.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      resolved.status = failure(error, name.path);
    }
    return resolved;
  }
  std::wstring folder = finalPathOf(parentOf(name.path), error);
  if (folder.empty()) return resolved;
  if (!isSeparator(folder.back())) folder.push_back(L'\\');
  if (sameHostPath(target, folder + entry.cFileName)) return resolved;
  resolved.name = utf8FromWide(target);
  resolved.isLink = true;
  return resolved;
}

// As the file system spells it: one host file is one host path, however
// its DOS name was spelled (C:\BBS\FILES\DIR1.NEW, c:\bbs\files\DIR1.NEW
// or the folder a link leads to), so that two listings never take one
// DIR<j>.NEW for two.
std::string WindowsPlatform::hostPathOf(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return displayPath(name.path);
  DWORD error = 0;
  std::wstring path = finalPathOf(parentOf(name.path), error);
  std::size_t separator = name.path.find_last_of(L'\\');
  if (path.empty() || separator == std::wstring::npos || separator < rootLength(name.path)) {
    return displayPath(name.path);
  }
  std::wstring leaf = name.path.substr(separator + 1);
  WIN32_FIND_DATAW entry;
  HANDLE search = leaf.find_first_of(L"*?") == std::wstring::npos
                      ? FindFirstFileW(name.path.c_str(), &entry)
                      : INVALID_HANDLE_VALUE;
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    leaf = entry.cFileName;
  }
  if (!isSeparator(path.back())) path.push_back(L'\\');
  return displayPath(path + leaf);
}

HostStatus WindowsPlatform::findDirectory(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  DWORD attributes = GetFileAttributesW(name.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    HostStatus status = failure(GetLastError(), name.path);
    status.code = dos::kPathNotFound;
    return status;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    HostStatus status = failure(ERROR_DIRECTORY, name.path);
    status.code = dos::kPathNotFound;
    return status;
  }
  return {};
}

}  // namespace dtw
