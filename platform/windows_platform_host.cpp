#include <atomic>
#include <cstdlib>

#include "dos/ascii_case.h"
#include "platform/windows_host.h"
#include "platform/windows_platform.h"

namespace dtw {
namespace {

std::atomic<int> breakEvent{0};

// Set with the break word, for a sleep to wake at. Made by
// installBreakHandlers before a break can arrive; until then there is none.
HANDLE breakWake = nullptr;

// Stops at a write that fails or takes nothing: nobody reads (a closed
// pipe), or there is no room (a full disk).
HostStatus writeAll(HANDLE out, std::string_view bytes) {
  Chunked written = inChunks(
      bytes.size(),
      [&](std::size_t done, DWORD want, DWORD& put) {
        return WriteFile(out, bytes.data() + done, want, &put, nullptr) != 0;
      },
      65536);
  if (written.done == bytes.size()) return {};
  return {
      dos::kDiskWriteError, {}, written.stalled ? std::string() : windowsErrorText(written.error)};
}

}  // namespace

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

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  breakEvent.store(1, std::memory_order_relaxed);
  if (breakWake != nullptr) SetEvent(breakWake);
  return TRUE;
}

void WindowsPlatform::installBreakHandlers() {
  // A program started in a new process group has Ctrl-C turned off: it is
  // the break here whoever started the run.
  if (breakWake == nullptr) breakWake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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

// The lock file at path, opened, or made where nothing stands: or
// INVALID_HANDLE_VALUE, with the error in `error`.
static HANDLE openLockFile(const std::wstring& path, DWORD& error) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 3 && handle == INVALID_HANDLE_VALUE; ++tries) {
    for (DWORD disposition : {DWORD{OPEN_EXISTING}, DWORD{CREATE_NEW}}) {
      handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) break;
      error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) break;
    }
    if (error != ERROR_FILE_EXISTS) break;  // made by another at once: opened again
  }
  return handle;
}

// The lock file is opened for reading only (all LockFileEx needs, so that a
// read-only lock file another account owns serves too) and never through a
// reparse point: FILE_FLAG_OPEN_REPARSE_POINT opens a link at the name
// itself, which is then refused. Made with CREATE_NEW when missing, which
// makes nothing where anything stands, a dangling link included.
HostStatus WindowsPlatform::lockExclusive(std::string_view dosName) {
  WindowsName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name.code, dosName);
  DWORD error = ERROR_FILE_NOT_FOUND;
  HANDLE handle = openLockFile(name.path, error);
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

// Text between the sequences, as it is.
static void writeWide(HANDLE handle, std::string_view text) {
  std::wstring wide = wideFromUtf8(text);
  DWORD put = 0;
  if (!wide.empty())
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
}

// Where the parameters of a sequence (digits, ';' and '?') end in bytes,
// which follow its ESC[.
static std::size_t parametersEnd(std::string_view bytes) {
  std::size_t end = 0;
  while (end < bytes.size() &&
         (bytes[end] == ';' || bytes[end] == '?' || (bytes[end] >= '0' && bytes[end] <= '9'))) {
    ++end;
  }
  return end;
}

// ESC[row;colH: the cursor to the row and column (from 1) of the window
// whose first row is top.
static void moveCursor(HANDLE handle, SHORT top, std::string_view parameters) {
  int row = 0, column = 0;
  std::size_t semicolon = parameters.find(';');
  for (char c : parameters.substr(0, semicolon)) row = row * 10 + (c - '0');
  if (semicolon != std::string_view::npos) {
    for (char c : parameters.substr(semicolon + 1)) column = column * 10 + (c - '0');
  }
  COORD at{static_cast<SHORT>(column > 0 ? column - 1 : 0),
           static_cast<SHORT>(top + (row > 0 ? row - 1 : 0))};
  SetConsoleCursorPosition(handle, at);
}

// ESC[2J: the window, from its first row (top), blank.
static void clearWindow(HANDLE handle, const CONSOLE_SCREEN_BUFFER_INFO& info, SHORT top) {
  DWORD cells = static_cast<DWORD>(info.dwSize.X) *
                static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
  COORD origin{0, top};
  DWORD done = 0;
  FillConsoleOutputCharacterW(handle, L' ', cells, origin, &done);
  FillConsoleOutputAttribute(handle, info.wAttributes, cells, origin, &done);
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
  while (!bytes.empty()) {
    std::size_t escape = bytes.find("\x1b[");
    writeWide(handle, bytes.substr(0, escape));
    if (escape == std::string_view::npos) return;
    bytes.remove_prefix(escape + 2);
    std::size_t end = parametersEnd(bytes);
    if (end == bytes.size()) return;
    std::string_view parameters = bytes.substr(0, end);
    char final = bytes[end];
    bytes.remove_prefix(end + 1);
    if (parameters == "?1049" && final == 'h' && alternateBuffer_ == nullptr) {
      if (!enterAlternateBuffer()) continue;  // drawn over the console's own buffer
      handle = alternateBuffer_;
      if (!GetConsoleScreenBufferInfo(handle, &info)) return;
      top = info.srWindow.Top;
    } else if (parameters == "?1049" && final == 'l') {
      leaveAlternateBuffer();
      handle = GetStdHandle(STD_OUTPUT_HANDLE);
      if (!GetConsoleScreenBufferInfo(handle, &info)) return;
      top = info.srWindow.Top;
    } else if (final == 'H') {
      moveCursor(handle, top, parameters);
    } else if (final == 'J' && parameters == "2") {
      clearWindow(handle, info, top);
    }
    // 'm' (attributes back to normal): the screen never sets any.
  }
}

bool WindowsPlatform::enterAlternateBuffer() {
  HANDLE made =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (made == INVALID_HANDLE_VALUE) return false;
  if (!SetConsoleActiveScreenBuffer(made)) {
    CloseHandle(made);
    return false;
  }
  alternateBuffer_ = made;
  return true;
}

void WindowsPlatform::leaveAlternateBuffer() {
  if (alternateBuffer_ == nullptr) return;
  SetConsoleActiveScreenBuffer(GetStdHandle(STD_OUTPUT_HANDLE));
  CloseHandle(alternateBuffer_);
  alternateBuffer_ = nullptr;
}

// A console takes what it is given; only a pipe or a file can fail.
HostStatus WindowsPlatform::putStdout(std::string_view bytes) {
  stdoutIsTerminal();
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out_ == Out::ConsoleApi) {
    writeConsoleApi(bytes);
  } else if (out_ == Out::Vt) {
    std::wstring wide = wideFromUtf8(bytes);
    DWORD put = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
  } else {
    return writeAll(handle, bytes);
  }
  return {};
}

void WindowsPlatform::writeStderr(std::string_view bytes) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

std::uint64_t WindowsPlatform::monotonicMillis() {
  return GetTickCount64();
}

// The event stays set once a break came: every later sleep is cut short
// at once, as the break word stays set.
void WindowsPlatform::sleepMillis(std::uint32_t millis) {
  if (breakRequested()) return;
  if (breakWake == nullptr) {
    Sleep(millis);
    return;
  }
  WaitForSingleObject(breakWake, millis);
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
