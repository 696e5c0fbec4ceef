#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/windows_host.h"
#include "platform/windows_platform.h"

namespace dtw {

namespace {

// The sharing bits of a DOS open mode (bits 4-6) as Windows sharing. Deny
// none lets a node go on writing its log and an editor save a listing over
// it while it is read; the compatibility mode of the record files shares
// alike, as a POSIX host does.
DWORD shareFromDosMode(std::uint8_t dosMode) {
  // Mode 0x42 gives 4, deny none, and so shares everything; mode 0x20 gives 2 and lets others read
  // but not write. Values 0 and 5 to 7 also take the default.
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

}  // namespace

// The user's disk quota is used up; MinGW's headers lack its name.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// Every Windows error the run can meet with a DOS code of its own; any
// other is a general failure.
struct ErrorCode {
  DWORD error;
  int code;
};
constexpr ErrorCode kDosCodes[] = {
    {ERROR_FILE_NOT_FOUND, dos::kFileNotFound},
    {ERROR_PATH_NOT_FOUND, dos::kPathNotFound},
    {ERROR_INVALID_DRIVE, dos::kPathNotFound},
    {ERROR_INVALID_NAME, dos::kPathNotFound},
    {ERROR_BAD_PATHNAME, dos::kPathNotFound},
    {ERROR_DIRECTORY, dos::kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, dos::kPathNotFound},
    {ERROR_BAD_NETPATH, dos::kPathNotFound},
    {ERROR_BAD_NET_NAME, dos::kPathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, dos::kPathNotFound},  // links that lead round in a circle
    {ERROR_TOO_MANY_OPEN_FILES, dos::kTooManyOpenFiles},
    {ERROR_FILE_EXISTS, dos::kFileExists},
    {ERROR_ALREADY_EXISTS, dos::kFileExists},
    {ERROR_NOT_ENOUGH_MEMORY, dos::kNotEnoughMemory},
    {ERROR_OUTOFMEMORY, dos::kNotEnoughMemory},
    {ERROR_NO_SYSTEM_RESOURCES, dos::kNotEnoughMemory},
    {ERROR_ACCESS_DENIED, dos::kAccessDenied},
    {ERROR_DELETE_PENDING, dos::kAccessDenied},
    {ERROR_NETWORK_ACCESS_DENIED, dos::kAccessDenied},
    {ERROR_CANT_ACCESS_FILE, dos::kAccessDenied},
    {ERROR_SHARING_VIOLATION, dos::kSharingViolation},
    // A range another process locked, or a file another process has mapped
    // into its memory, is the same for the run as a file another process
    // opened without sharing.
    {ERROR_LOCK_VIOLATION, dos::kSharingViolation},
    {ERROR_USER_MAPPED_FILE, dos::kSharingViolation},
    {ERROR_WRITE_PROTECT, dos::kWriteProtected},
    {ERROR_NOT_READY, dos::kDriveNotReady},
    {ERROR_DISK_FULL, dos::kDiskWriteError},
    {ERROR_HANDLE_DISK_FULL, dos::kDiskWriteError},
    {kErrorDiskQuotaExceeded, dos::kDiskWriteError},
    {ERROR_FILE_TOO_LARGE, dos::kDiskWriteError},  // as full as a disk
};

int dosCodeFromWindowsError(unsigned long error) {
  for (const ErrorCode& known : kDosCodes)
    if (known.error == error) return known.code;
  return dos::kGeneralFailure;
}

// Windows allocates the buffer and stores its address in text, hence the cast; it must be freed
// with LocalFree. IGNORE_INSERTS leaves placeholders such as %1 as they stand, since no arguments
// are given for them.
std::string windowsErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message = utf8FromWide(std::wstring_view(text, length));
  if (text != nullptr) LocalFree(text);
  // System messages end in a line break: "Access is denied." followed by CR LF keeps its full stop
  // and loses the rest, so that it fits inside a line of the caller's.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(error);
  return message;
}

// The error comes in as an argument because the calls made here may change what GetLastError
// returns.
HostStatus WindowsPlatform::failure(unsigned long error, const std::wstring& path) {
  return {dosCodeFromWindowsError(error), displayPath(path), windowsErrorText(error)};
}

// Takes numbers that handleOf rejects as well: one outside files_ gets the placeholder text, while
// a closed slot still in range has an empty path.
HostStatus WindowsPlatform::failureOf(unsigned long error, FileHandle file) {
  static const std::wstring unknown = L"(no open file)";
  bool known = file >= 0 && static_cast<std::size_t>(file) < files_.size();
  return failure(error, known ? files_[static_cast<std::size_t>(file)].path : unknown);
}

// A null handle marks a free slot and never leaves here. A bad or closed number becomes
// INVALID_HANDLE_VALUE, so the Windows call fails and its caller reports that, with no check of
// its own.
void* WindowsPlatform::handleOf(FileHandle file) const {
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return INVALID_HANDLE_VALUE;
  void* handle = files_[static_cast<std::size_t>(file)].handle;
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

// Takes over the handle: from here on closeFile or the destructor closes it. The lowest free slot
// is used, so with 0, 1 and 2 open and 1 closed, the next file is 1 again; a number kept after
// closeFile may therefore mean another file.
OpenResult WindowsPlatform::adopt(void* handle, const std::wstring& path) {
  std::size_t slot = 0;
  while (slot < files_.size() && files_[slot].handle != nullptr) ++slot;
  if (slot == files_.size()) files_.emplace_back();
  // This also sets written to false, so a creating caller must set it after adopt, not before.
  files_[slot] = {handle, path};
  return {static_cast<FileHandle>(slot), {}};
}

// There is no host path to show for such a name, so the message carries the DOS name as it was
// given.
HostStatus WindowsPlatform::unmapped(int code, std::string_view dosName) {
  return {
      code, std::string(dosName),
      code == dos::kPathNotFound ? "a NUL byte in the name, or a .. above its drive's root" : ""};
}

OpenResult WindowsPlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return {kNoHandle, unmapped(name.code, dosName)};
  // The low three bits are the access: 1 writes, 2 reads and writes, and anything else only reads.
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
    // Tells this refusal from an ordinary access denied, which has the same code.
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
  // Read at once, since GetFileAttributesW below may replace it.
  DWORD error = GetLastError();
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
    // Windows makes a hidden or system file anew only when asked to give
    // the new one the same attributes (a sysop's attrib +h on a folder).
    DWORD old = GetFileAttributesW(name.path.c_str());
    // Attributes 0x22, hidden and archive, leave 0x02 here; a plain file leaves 0 and is not tried
    // again.
    DWORD hidden =
        old == INVALID_FILE_ATTRIBUTES ? 0 : old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // A read-only file or a directory would refuse the second try too, so the first error stands.
    if (hidden != 0 && (old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
      handle = CreateFileW(name.path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           CREATE_ALWAYS, hidden, nullptr);
      error = GetLastError();
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return {kNoHandle, failure(error, name.path)};
  OpenResult created = adopt(handle, name.path);
  // A new or emptied file is a change to be flushed even if no byte is ever written to it.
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
    // A real directory at the name reports access denied, as CREATE_ALWAYS would, rather than that
    // a file exists. A link to a directory is left out of this and counts as an existing entry.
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

// The end of the file is no error: the count is just smaller than asked, down to 0. When a later
// chunk fails, the bytes read before it are still counted beside the error.
ReadResult WindowsPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  HANDLE handle = handleOf(file);
  Chunked read = inChunks(into.size(), [&](std::size_t done, DWORD want, DWORD& got) {
    return ReadFile(handle, into.data() + done, want, &got, nullptr) != 0;
  });
  if (read.error != 0 && read.error != ERROR_HANDLE_EOF) {
    return {read.done, failureOf(read.error, file)};
  }
  return {read.done, {}};
}

HostStatus WindowsPlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  HANDLE handle = handleOf(file);
  Chunked written = inChunks(bytes.size(), [&](std::size_t done, DWORD want, DWORD& put) {
    return WriteFile(handle, bytes.data() + done, want, &put, nullptr) != 0;
  });
  // Set before the error is looked at, because a write that fails halfway has already changed the
  // file. Bytes can only have gone out through a valid handle, so the index is in range.
  if (written.done > 0) files_[static_cast<std::size_t>(file)].written = true;
  if (written.error != 0) return failureOf(written.error, file);
  // Windows reported no error but took no more bytes; this counts as a full disk, with a text of
  // its own since there is no Windows error behind it.
  if (written.stalled) {
    HostStatus status = failureOf(ERROR_DISK_FULL, file);
    status.hostText = "short write";
    return status;
  }
  return {};
}

HostStatus WindowsPlatform::seekFile(FileHandle file, std::uint64_t offset) {
  LARGE_INTEGER to;
  // An offset of 2^63 or more turns negative here, and SetFilePointerEx refuses it. An offset past
  // the end is accepted, and the file grows only when something is written there.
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

// FlushFileBuffers needs a handle opened for writing, so a file opened only for reading fails here
// with access denied.
HostStatus WindowsPlatform::syncFile(FileHandle file) {
  if (!FlushFileBuffers(handleOf(file))) return failureOf(GetLastError(), file);
  // closeFile will now not note the file as unflushed, unless another write follows.
  files_[static_cast<std::size_t>(file)].written = false;
  return {};
}

HostStatus WindowsPlatform::closeFile(FileHandle file) {
  HANDLE handle = handleOf(file);
  if (handle == INVALID_HANDLE_VALUE) return failureOf(ERROR_INVALID_HANDLE, file);
  OpenFile& slot = files_[static_cast<std::size_t>(file)];
  // Path and flag are taken out before the slot is cleared, as both are needed after the close.
  std::wstring path = std::move(slot.path);
  bool written = slot.written;
  // The slot is freed before CloseHandle, so even a failing close cannot lead to a second close of
  // the same handle.
  slot = {};
  if (!CloseHandle(handle)) return failure(GetLastError(), path);
  if (written) noteUnflushed(path);
  return {};
}

ReadResult WindowsPlatform::readFileAt(FileHandle file, std::uint64_t offset,
                                       std::span<std::uint8_t> into) {
  // A read at an offset moves the position of a handle opened for plain
  // reads: it is put back afterwards.
  HANDLE handle = handleOf(file);
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  // A move by zero from the current position only reports where the handle stands; an invalid
  // handle fails here, before anything is read.
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    return {0, failureOf(GetLastError(), file)};
  }
  Chunked read = inChunks(into.size(), [&](std::size_t done, DWORD want, DWORD& got) {
    OVERLAPPED at{};
    std::uint64_t from = offset + done;
    // The offset is handed over in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    return ReadFile(handle, into.data() + done, want, &got, &at) != 0;
  });
  HostStatus status;
  // With an offset given, a read that starts at the end of the file fails with ERROR_HANDLE_EOF
  // instead of returning zero bytes, so this is not passed on as an error.
  if (read.error != 0 && read.error != ERROR_HANDLE_EOF) status = failureOf(read.error, file);
  // The position is put back after a failed read too, and an error of the read is kept over one
  // from this step.
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && status.ok()) {
    status = failureOf(GetLastError(), file);
  }
  return {read.done, status};
}

}  // namespace dtw
