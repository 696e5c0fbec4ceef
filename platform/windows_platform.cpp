#include "platform/windows_platform.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "dos/ascii_case.h"
#include "dos/cp437.h"

namespace dtw {
namespace {

std::atomic<int> breakEvent{0};

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  breakEvent.store(1, std::memory_order_relaxed);
  return TRUE;
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

std::wstring wideFromUtf8(std::string_view text, bool* valid = nullptr) {
  if (valid != nullptr) *valid = true;
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) {
    if (valid != nullptr) *valid = false;
    length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// A name from CONFER.CFG is code page 437, as the board's DOS programs wrote
// it; a name from the environment or the command line is UTF-8. Bytes that
// are not UTF-8 are taken as the board's; ASCII is the same in both.
std::wstring wideFromDosName(std::string_view name) {
  bool valid = false;
  std::wstring wide = wideFromUtf8(name, &valid);
  if (valid) return wide;
  std::string utf8;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8.push_back(c);
    } else {
      utf8.append(cp437Glyph(byte));
    }
  }
  return wideFromUtf8(utf8);
}

// "C:\", "\\server\share\" or "\\?\C:\": the part of an absolute path that
// ".." never climbs out of, with its closing separator.
std::size_t rootLength(const std::wstring& path) {
  std::size_t start = 0;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
  } else if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
    start = 4;
  } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    start = 2;
  } else {
    // "C:" and its separator.
    if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 ? 3 : 2;
    return 0;
  }
  if (start == 4 && path.size() >= start + 2 && path[start + 1] == L':') {
    return path.size() >= start + 3 ? start + 3 : start + 2;
  }
  // A share: server and share name.
  std::size_t at = start;
  for (int part = 0; part < 2 && at < path.size(); ++part) {
    while (at < path.size() && !isSeparator(path[at])) ++at;
    if (at < path.size()) ++at;
  }
  return at;
}

// The "\\?\" form of an absolute path, with "\" only.
std::wstring extendedPath(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

std::wstring fullPathOf(const std::wstring& path) {
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(length);
  return full;
}

// Components below a root, "." and empty ones dropped; false when a ".."
// would climb above the root.
bool appendComponents(std::vector<std::wstring>& components, std::wstring_view rest) {
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    std::wstring_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || component == L".") continue;
    if (component == L"..") {
      if (components.empty()) return false;
      components.pop_back();
      continue;
    }
    components.emplace_back(component);
  }
  return true;
}

std::wstring parentOf(const std::wstring& path) {
  std::size_t root = rootLength(path);
  std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash < root) return path.substr(0, root);
  return path.substr(0, slash);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes SetFileAttributesW takes back.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;

// No attributes at all are set as FILE_ATTRIBUTE_NORMAL: a zero would
// change nothing.
bool setAttributes(const std::wstring& path, DWORD attributes) {
  return SetFileAttributesW(path.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) !=
         0;
}

// The sharing bits of a DOS open mode (bits 4-6) as Windows sharing. Deny
// none lets a node go on writing its log and an editor save a listing over
// it while it is read; the compatibility mode of the record files shares
// alike, as a POSIX host does.
DWORD shareFromDosMode(std::uint8_t dosMode) {
  switch ((dosMode >> 4) & 7) {
    case 1:  // deny all
      return 0;
    case 2:  // deny write
      return FILE_SHARE_READ;
    case 3:  // deny read
      return FILE_SHARE_WRITE;
    default:
      return kShareAll;
  }
}

// The normalized "\\?\" path of the file or folder path comes to, every
// link on the way followed; empty when it comes to nothing, with the error.
std::wstring finalPathOf(const std::wstring& path, DWORD& error) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return {};
  }
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      error = GetLastError();
      final.clear();
      break;
    }
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length);
  }
  CloseHandle(handle);
  return final;
}

bool sameHostPath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void writeAll(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(out, bytes.data(), chunk, &put, nullptr) || put == 0) return;  // nobody reads
    bytes.remove_prefix(put);
  }
}

}  // namespace

WindowsName resolveWindowsName(std::string_view dosName, const std::wstring& currentDir,
                               const std::function<std::wstring(char letter)>& driveRoot) {
  // A NUL can only come from a damaged file; cutting the name there could
  // name another file, which would then be rewritten.
  if (dosName.find('\0') != std::string_view::npos) return {{}, dos::kPathNotFound};
  // A host path in the "\\?\" form, as resolveLinks gives the file a link
  // leads to, is taken as it stands: it names one host file already.
  if (dosName.starts_with("\\\\?\\")) return {extendedPath(wideFromDosName(dosName)), dos::kOk};
  std::wstring base;
  std::vector<std::wstring> components;
  std::string_view rest = dosName;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    std::wstring root = driveRoot(dos::upperAscii(rest[0]));
    rest.remove_prefix(2);
    std::size_t length = rootLength(root);
    base = root.substr(0, length);
    // A drive mapped to a folder: the folder is the drive's root.
    if (!appendComponents(components, std::wstring_view(root).substr(length))) {
      return {{}, dos::kPathNotFound};
    }
    std::vector<std::wstring> below;
    if (!appendComponents(below, wideFromDosName(rest))) return {{}, dos::kPathNotFound};
    components.insert(components.end(), below.begin(), below.end());
  } else {
    std::size_t length = rootLength(currentDir);
    base = currentDir.substr(0, length);
    if (rest.empty() || !isSeparator(static_cast<wchar_t>(rest[0]))) {
      appendComponents(components, std::wstring_view(currentDir).substr(length));
    }
    if (!appendComponents(components, wideFromDosName(rest))) return {{}, dos::kPathNotFound};
  }
  std::wstring path = extendedPath(base);
  if (!path.empty() && !isSeparator(path.back())) path.push_back(L'\\');
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) path.push_back(L'\\');
    path.append(components[i]);
  }
  return {path, dos::kOk};
}

std::string displayPath(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + utf8FromWide(path.substr(8));
  if (path.starts_with(L"\\\\?\\")) return utf8FromWide(path.substr(4));
  return utf8FromWide(path);
}

// The user's disk quota is used up; MinGW's headers lack its name.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

int dosCodeFromWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return dos::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:  // links that lead round in a circle
      return dos::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return dos::kTooManyOpenFiles;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return dos::kFileExists;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return dos::kNotEnoughMemory;
    case ERROR_ACCESS_DENIED:
    case ERROR_DELETE_PENDING:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
      return dos::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    // A range another process locked, or a file another process has mapped
    // into its memory, is the same for the run as a file another process
    // opened without sharing.
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return dos::kSharingViolation;
    case ERROR_WRITE_PROTECT:
      return dos::kWriteProtected;
    case ERROR_NOT_READY:
      return dos::kDriveNotReady;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:  // as full as a disk
      return dos::kDiskWriteError;
    default:
      return dos::kGeneralFailure;
  }
}

std::string windowsErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message = utf8FromWide(std::wstring_view(text, length));
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(error);
  return message;
}

WindowsPlatform::WindowsPlatform(std::wstring currentDir) : currentDir_(std::move(currentDir)) {
  watchBreakWord(breakEvent);
  // Names in the current directory resolve to absolute host paths, so that
  // a message about DW-FILE.DAT or TOPDOWNS.NEW says where the file is: a
  // scheduled task's current directory is nowhere in its log.
  if (currentDir_.empty()) {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length > 0) {
      currentDir_.resize(length);
      currentDir_.resize(GetCurrentDirectoryW(length, currentDir_.data()));
    }
  }
  currentDir_ = fullPathOf(currentDir_);
}

WindowsPlatform::~WindowsPlatform() {
  for (OpenFile& file : files_) {
    if (file.handle != nullptr) CloseHandle(file.handle);
  }
  for (const HeldLock& held : locks_) CloseHandle(held.handle);
}

void WindowsPlatform::installBreakHandlers() {
  // A program started in a new process group has Ctrl-C turned off: it is
  // the break here whoever started the run.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

std::vector<std::string> WindowsPlatform::argumentsFromCommandLine(std::wstring_view commandLine) {
  // The program's name ends at its closing quote, or at the first blank.
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    at = commandLine.find(L'"', 1);
    at = at == std::wstring_view::npos ? commandLine.size() : at + 1;
  } else {
    while (at < commandLine.size() && commandLine[at] != L' ' && commandLine[at] != L'\t') ++at;
  }
  return {utf8FromWide(commandLine.substr(at))};
}

std::vector<std::string> WindowsPlatform::commandLineArguments() {
  return argumentsFromCommandLine(GetCommandLineW());
}

WindowsName WindowsPlatform::resolve(std::string_view dosName) {
  return resolveWindowsName(dosName, currentDir_, [this](char letter) {
    std::wstring mapped = wideFromUtf8(environment(std::string("DOSDRIVE_") + letter));
    if (mapped.empty()) return std::wstring{static_cast<wchar_t>(letter), L':', L'\\'};
    return fullPathOf(mapped);
  });
}

HostStatus WindowsPlatform::failure(unsigned long error, const std::wstring& path) {
  return {dosCodeFromWindowsError(error), displayPath(path), windowsErrorText(error)};
}

HostStatus WindowsPlatform::failureOf(unsigned long error, FileHandle file) {
  static const std::wstring unknown = L"(no open file)";
  bool known = file >= 0 && static_cast<std::size_t>(file) < files_.size();
  return failure(error, known ? files_[static_cast<std::size_t>(file)].path : unknown);
}

void* WindowsPlatform::handleOf(FileHandle file) const {
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return INVALID_HANDLE_VALUE;
  void* handle = files_[static_cast<std::size_t>(file)].handle;
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

OpenResult WindowsPlatform::adopt(void* handle, const std::wstring& path) {
  std::size_t slot = 0;
  while (slot < files_.size() && files_[slot].handle != nullptr) ++slot;
  if (slot == files_.size()) files_.emplace_back();
  files_[slot] = {handle, path};
  return {static_cast<FileHandle>(slot), {}};
}

static HostStatus unmapped(int code, std::string_view dosName) {
  return {
      code, std::string(dosName),
      code == dos::kPathNotFound ? "a NUL byte in the name, or a .. above its drive's root" : ""};
}

OpenResult WindowsPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name.code, dosName)};
  int access = dosMode & 7;
  DWORD rights = access == 1   ? GENERIC_WRITE
                 : access == 2 ? GENERIC_READ | GENERIC_WRITE
                               : GENERIC_READ;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open: code 5.
  HANDLE handle = CreateFileW(name.path.c_str(), rights, shareFromDosMode(dosMode), nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {kNoHandle, failure(GetLastError(), name.path)};
  // A name the file system does not hold as a file (a device, a pipe) is not
  // read: it could block the run for good.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    HostStatus refused{dos::kAccessDenied, displayPath(name.path), "not a regular file (a device)"};
    refused.specialFile = true;
    return {kNoHandle, refused};
  }
  return adopt(handle, name.path);
}

OpenResult WindowsPlatform::createFile(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name.code, dosName)};
  HANDLE handle = CreateFileW(name.path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = GetLastError();
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
    // Windows makes a hidden or system file anew only when asked to give
    // the new one the same attributes (a sysop's attrib +h on a folder).
    DWORD old = GetFileAttributesW(name.path.c_str());
    DWORD hidden =
        old == INVALID_FILE_ATTRIBUTES ? 0 : old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (hidden != 0 && (old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
      handle = CreateFileW(name.path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           CREATE_ALWAYS, hidden, nullptr);
      error = GetLastError();
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return {kNoHandle, failure(error, name.path)};
  OpenResult created = adopt(handle, name.path);
  files_[static_cast<std::size_t>(created.handle)].written = true;
  return created;
}

// CREATE_NEW makes nothing where any entry stands, and with
// FILE_FLAG_OPEN_REPARSE_POINT no reparse point at the name is followed;
// what stands there says what the create of createFile would have met.
OpenResult WindowsPlatform::createNewFile(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name.code, dosName)};
  HANDLE handle =
      CreateFileW(name.path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD there = GetFileAttributesW(name.path.c_str());
    if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (there & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      error = ERROR_ACCESS_DENIED;
    } else if (error == ERROR_ACCESS_DENIED && there != INVALID_FILE_ATTRIBUTES) {
      error = ERROR_FILE_EXISTS;  // a read-only or a hidden file: a file all the same
    }
    return {kNoHandle, failure(error, name.path)};
  }
  OpenResult created = adopt(handle, name.path);
  files_[static_cast<std::size_t>(created.handle)].written = true;
  return created;
}

ReadResult WindowsPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  HANDLE handle = handleOf(file);
  std::size_t done = 0;
  while (done < into.size()) {
    std::size_t left = into.size() - done;
    DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(handle, into.data() + done, want, &got, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return {done, failureOf(error, file)};
    }
    if (got == 0) break;
    done += got;
  }
  return {done, {}};
}

HostStatus WindowsPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  HANDLE handle = handleOf(file);
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t left = bytes.size() - done;
    DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data() + done, want, &put, nullptr)) {
      return failureOf(GetLastError(), file);
    }
    if (put == 0) {
      HostStatus status = failureOf(ERROR_DISK_FULL, file);
      status.hostText = "short write";
      return status;
    }
    done += put;
    files_[static_cast<std::size_t>(file)].written = true;
  }
  return {};
}

HostStatus WindowsPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handleOf(file), to, nullptr, FILE_BEGIN)) {
    return failureOf(GetLastError(), file);
  }
  return {};
}

SizeResult WindowsPlatform::fileSize(FileHandle file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(file), &size)) return {0, failureOf(GetLastError(), file)};
  return {static_cast<std::uint64_t>(size.QuadPart), {}};
}

HostStatus WindowsPlatform::syncFile(FileHandle file) {
  if (!FlushFileBuffers(handleOf(file))) return failureOf(GetLastError(), file);
  files_[static_cast<std::size_t>(file)].written = false;
  return {};
}

HostStatus WindowsPlatform::closeFile(FileHandle file) {
  HANDLE handle = handleOf(file);
  if (handle == INVALID_HANDLE_VALUE) return failureOf(ERROR_INVALID_HANDLE, file);
  OpenFile& slot = files_[static_cast<std::size_t>(file)];
  std::wstring path = std::move(slot.path);
  bool written = slot.written;
  slot = {};
  if (!CloseHandle(handle)) return failure(GetLastError(), path);
  if (written) noteUnflushed(path);
  return {};
}

HostStatus WindowsPlatform::eraseFile(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  if (!DeleteFileW(name.path.c_str())) return failure(GetLastError(), name.path);
  takeUnflushed(name.path);
  return {};
}

// Whether the entry at path is a link of the Linux file system that Wine
// follows without showing it as one: the file it comes to is not that
// entry of its folder. Wine removes such a link's target, not the link.
static bool hiddenLink(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  DWORD error = 0;
  std::wstring target = finalPathOf(path, error);
  std::wstring folder = finalPathOf(parentOf(path), error);
  if (target.empty() || folder.empty()) return false;
  if (!isSeparator(folder.back())) folder.push_back(L'\\');
  return !sameHostPath(target, folder + entry.cFileName);
}

// DeleteFileW removes a symbolic link itself, a reparse point.
HostStatus WindowsPlatform::eraseEntry(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  if (hiddenLink(name.path)) {
    return {dos::kAccessDenied, displayPath(name.path),
            "a link this host removes only with the file it leads to"};
  }
  return eraseFile(dosName);
}

HostStatus WindowsPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  WindowsName from = resolve(newName);
  if (from.code != dos::kOk) return unmapped(from.code, newName);
  WindowsName to = resolve(oldName);
  if (to.code != dos::kOk) return unmapped(to.code, oldName);
  // The file read keeps its spelling on disk (the case-insensitive file
  // system found DIR1.TXT for DIR1.txt) and the attributes the sysop gave
  // it. The archive bit is the new file's own: its bytes are new, and a
  // backup must take it.
  std::wstring target = to.path;
  DWORD kept = 0;
  DWORD old = INVALID_FILE_ATTRIBUTES;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(to.path.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    target = parentOf(to.path);
    if (!isSeparator(target.back())) target.push_back(L'\\');
    target.append(found.cFileName);
    old = found.dwFileAttributes & kSettableAttributes;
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
  // A node or an editor that holds the listing open without delete sharing
  // refuses the replace for as long as it does: wait for it a little while.
  std::uint64_t start = GetTickCount64();
  while (!MoveFileExW(from.path.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!held || GetTickCount64() - start >= kReplaceRetryMillis) {
      HostStatus failed = failure(error, target);
      // Access denied is a held file too when the file itself refuses to
      // be opened for its removal for want of sharing.
      if (error == ERROR_SHARING_VIOLATION) {
        failed.heldOpen = true;
      } else if (error == ERROR_ACCESS_DENIED) {
        HANDLE probe =
            CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
          failed.heldOpen = GetLastError() == ERROR_SHARING_VIOLATION;
        } else {
          CloseHandle(probe);
        }
      }
      if (readOnly) setAttributes(target, old);
      return failed;
    }
    Sleep(50);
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

ReadResult WindowsPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                       std::span<std::uint8_t> into) {
  // A read at an offset moves the position of a handle opened for plain
  // reads: it is put back afterwards.
  HANDLE handle = handleOf(file);
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    return {0, failureOf(GetLastError(), file)};
  }
  std::size_t done = 0;
  HostStatus status;
  while (done < into.size()) {
    std::size_t left = into.size() - done;
    DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    OVERLAPPED at{};
    std::uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    if (!ReadFile(handle, into.data() + done, want, &got, &at)) {
      DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF) status = failureOf(error, file);
      break;
    }
    if (got == 0) break;
    done += got;
  }
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && status.ok()) {
    status = failureOf(GetLastError(), file);
  }
  return {done, status};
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

static FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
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

IdentityResult WindowsPlatform::identifyFile(FileHandle file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handleOf(file), &info)) {
    return {{}, failureOf(GetLastError(), file)};
  }
  return {identityOf(info), {}};
}

IdentityResult WindowsPlatform::identifyName(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return {{}, unmapped(name.code, dosName)};
  HANDLE handle = CreateFileW(name.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, failure(GetLastError(), name.path)};
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  DWORD error = GetLastError();
  bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  if (!known) return {{}, failure(error, name.path)};
  IdentityResult identified{identityOf(info), {}};
  identified.identity.regular = identified.identity.regular && onDisk;
  return identified;
}

IdentityResult WindowsPlatform::identifyEntry(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return {{}, unmapped(name.code, dosName)};
  HANDLE handle =
      CreateFileW(name.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, failure(GetLastError(), name.path)};
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  DWORD error = GetLastError();
  bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  if (!known) return {{}, failure(error, name.path)};
  IdentityResult identified{identityOf(info), {}};
  identified.identity.link =
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || hiddenLink(name.path);
  identified.identity.regular = identified.identity.regular && onDisk && !identified.identity.link;
  return identified;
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

// The lock file is opened for reading only (all LockFileEx needs, so that a
// read-only lock file another account owns serves too) and never through a
// reparse point: FILE_FLAG_OPEN_REPARSE_POINT opens a link at the name
// itself, which is then refused. Made with CREATE_NEW when missing, which
// makes nothing where anything stands, a dangling link included.
HostStatus WindowsPlatform::tryLockExclusive(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (int tries = 0; tries < 3 && handle == INVALID_HANDLE_VALUE; ++tries) {
    for (DWORD disposition : {DWORD{OPEN_EXISTING}, DWORD{CREATE_NEW}}) {
      handle = CreateFileW(name.path.c_str(), GENERIC_READ, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) break;
      error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) break;
    }
    if (error != ERROR_FILE_EXISTS) break;  // made by another at once: opened again
  }
  if (handle == INVALID_HANDLE_VALUE) return failure(error, name.path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    error = GetLastError();
    CloseHandle(handle);
    return failure(error, name.path);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    return {dos::kAccessDenied, displayPath(name.path), kLockLinkRefused};
  }
  for (const HeldLock& held : locks_) {
    if (held.volume == info.dwVolumeSerialNumber && held.indexHigh == info.nFileIndexHigh &&
        held.indexLow == info.nFileIndexLow) {
      CloseHandle(handle);
      return {};
    }
  }
  // One byte, locked whether or not the file has it: the file stays empty.
  OVERLAPPED at{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    error = GetLastError();
    CloseHandle(handle);
    return failure(error == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION : error, name.path);
  }
  locks_.push_back({handle, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow});
  return {};
}

std::string WindowsPlatform::environment(std::string_view name) {
  std::wstring wanted = wideFromUtf8(name);
  DWORD length = GetEnvironmentVariableW(wanted.c_str(), nullptr, 0);
  if (length == 0) return {};
  std::wstring value(length, L'\0');
  length = GetEnvironmentVariableW(wanted.c_str(), value.data(), length);
  value.resize(length);
  return utf8FromWide(value);
}

bool WindowsPlatform::stdoutIsTerminal() {
  if (out_ != Out::Unknown) return out_ == Out::Vt || out_ == Out::ConsoleApi;
  out_ = Out::Stream;
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return false;
  }
  savedConsoleMode_ = mode;
  savedOutputCodePage_ = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  out_ = SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)
             ? Out::Vt
             : Out::ConsoleApi;
  return true;
}

// The few sequences the screen's redraw is made of (ESC[0m, ESC[H, ESC[2J,
// ESC[row;colH), and the alternate screen's ESC[?1049h and ESC[?1049l, done
// through the console API on a console that cannot take them: the alternate
// screen is a screen buffer of its own, made active while it is shown, so
// that the console's own buffer keeps the sysop's command line. The text
// between them goes out as it is.
void WindowsPlatform::writeConsoleApi(std::string_view bytes) {
  HANDLE handle = alternateBuffer_ != nullptr ? alternateBuffer_ : GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) return;
  SHORT top = info.srWindow.Top;
  auto text = [&](std::string_view run) {
    std::wstring wide = wideFromUtf8(run);
    DWORD put = 0;
    if (!wide.empty())
      WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
  };
  while (!bytes.empty()) {
    std::size_t escape = bytes.find("\x1b[");
    text(bytes.substr(0, escape));
    if (escape == std::string_view::npos) return;
    bytes.remove_prefix(escape + 2);
    std::size_t end = 0;
    while (end < bytes.size() &&
           (bytes[end] == ';' || bytes[end] == '?' || (bytes[end] >= '0' && bytes[end] <= '9'))) {
      ++end;
    }
    if (end == bytes.size()) return;
    std::string_view parameters = bytes.substr(0, end);
    char final = bytes[end];
    bytes.remove_prefix(end + 1);
    if (parameters == "?1049" && final == 'h' && alternateBuffer_ == nullptr) {
      HANDLE made = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
      if (made == INVALID_HANDLE_VALUE) continue;  // drawn over the console's own buffer
      if (!SetConsoleActiveScreenBuffer(made)) {
        CloseHandle(made);
        continue;
      }
      alternateBuffer_ = made;
      handle = made;
      if (!GetConsoleScreenBufferInfo(handle, &info)) return;
      top = info.srWindow.Top;
    } else if (parameters == "?1049" && final == 'l') {
      leaveAlternateBuffer();
      handle = GetStdHandle(STD_OUTPUT_HANDLE);
      if (!GetConsoleScreenBufferInfo(handle, &info)) return;
      top = info.srWindow.Top;
    } else if (final == 'H') {
      int row = 0, column = 0;
      std::size_t semicolon = parameters.find(';');
      for (char c : parameters.substr(0, semicolon)) row = row * 10 + (c - '0');
      if (semicolon != std::string_view::npos) {
        for (char c : parameters.substr(semicolon + 1)) column = column * 10 + (c - '0');
      }
      COORD at{static_cast<SHORT>(column > 0 ? column - 1 : 0),
               static_cast<SHORT>(top + (row > 0 ? row - 1 : 0))};
      SetConsoleCursorPosition(handle, at);
    } else if (final == 'J' && parameters == "2") {
      DWORD cells = static_cast<DWORD>(info.dwSize.X) *
                    static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
      COORD origin{0, top};
      DWORD done = 0;
      FillConsoleOutputCharacterW(handle, L' ', cells, origin, &done);
      FillConsoleOutputAttribute(handle, info.wAttributes, cells, origin, &done);
    }
    // 'm' (attributes back to normal): the screen never sets any.
  }
}

void WindowsPlatform::leaveAlternateBuffer() {
  if (alternateBuffer_ == nullptr) return;
  SetConsoleActiveScreenBuffer(GetStdHandle(STD_OUTPUT_HANDLE));
  CloseHandle(alternateBuffer_);
  alternateBuffer_ = nullptr;
}

void WindowsPlatform::writeStdout(std::string_view bytes) {
  stdoutIsTerminal();
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out_ == Out::ConsoleApi) {
    writeConsoleApi(bytes);
  } else if (out_ == Out::Vt) {
    std::wstring wide = wideFromUtf8(bytes);
    DWORD put = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
  } else {
    writeAll(handle, bytes);
  }
}

void WindowsPlatform::writeStderr(std::string_view bytes) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

std::uint64_t WindowsPlatform::monotonicMillis() {
  return GetTickCount64();
}

void WindowsPlatform::sleepMillis(std::uint32_t millis) {
  Sleep(millis);
}

void WindowsPlatform::exitProcess(int code) {
  // The console is the sysop's after the run: its mode and code page as
  // they were.
  if (out_ == Out::Vt || out_ == Out::ConsoleApi) {
    leaveAlternateBuffer();
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), savedConsoleMode_);
    SetConsoleOutputCP(savedOutputCodePage_);
  }
  std::exit(code);
}

}  // namespace dtw
