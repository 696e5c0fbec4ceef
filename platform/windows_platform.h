// The platform on a Windows host: DOS names are Windows names, Windows
// error codes are DOS codes, the console, Ctrl-C and the wide command line.
// Its sources: windows_platform_names.cpp (DOS names as Windows paths),
// windows_platform_files.cpp (opening, reading and writing files, their
// identities), windows_platform_moves.cpp (erasing, replacing, making
// durable, links), windows_platform_host.cpp (the rest of the host:
// environment, console, break, clock, locks).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dtw {

// A DOS name resolved on a Windows host. path is absolute and in the
// "\\?\" form, which takes every character as it stands and has no length
// limit of 260; code is 0, or the DOS code that an open of this name must
// fail with (a NUL in the name, a ".." above the root of its drive).
struct WindowsName {
  std::wstring path;
  int code = dos::kOk;
};

// Maps a DOS name onto a Windows path. "\" and "/" both separate components,
// "." is the same folder and ".." the one above, but never above the root of
// the drive the name starts from. "X:" is drive X: driveRoot gives its folder
// (the value of DOSDRIVE_X, or the host's own drive X:\), an absolute path.
// A leading separator starts at the root of currentDir's drive; anything
// else is relative to currentDir, an absolute path. The letter case is the
// file system's business: it finds DIR1.TXT for DIR1.txt by itself. A host
// path in the "\\?\" form (the platform gives one for the file a link
// leads to) is taken as it stands.
// Name bytes are UTF-8 where they form UTF-8, code page 437 otherwise.
WindowsName resolveWindowsName(std::string_view dosName, const std::wstring& currentDir,
                               const std::function<std::wstring(char letter)>& driveRoot);

// The form of a resolved path shown to a person: without the "\\?\".
std::string displayPath(const std::wstring& path);

// GetLastError to DOS code, and the host's own text for it.
int dosCodeFromWindowsError(unsigned long error);
std::string windowsErrorText(unsigned long error);

// How long a replacement waits for a node or an editor that holds the
// file open without delete sharing.
inline constexpr std::uint64_t kReplaceRetryMillis = 2000;

class WindowsPlatform : public Platform {
 public:
  // currentDir: where relative DOS names live; empty means the process's own
  // current directory, taken once here.
  explicit WindowsPlatform(std::wstring currentDir = {});
  ~WindowsPlatform() override;

  OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) override;
  OpenResult createFile(std::string_view dosName) override;
  OpenResult createNewFile(std::string_view dosName) override;
  ReadResult readFile(FileHandle file, std::span<std::uint8_t> into) override;
  ReadResult readFileAt(FileHandle file, std::uint64_t offset,
                        std::span<std::uint8_t> into) override;
  HostStatus writeFile(FileHandle file, std::span<const std::uint8_t> bytes) override;
  HostStatus seekFile(FileHandle file, std::uint64_t offset) override;
  SizeResult fileSize(FileHandle file) override;
  HostStatus syncFile(FileHandle file) override;
  HostStatus closeFile(FileHandle file) override;
  HostStatus eraseFile(std::string_view dosName) override;
  HostStatus eraseEntry(std::string_view dosName) override;
  HostStatus replaceFile(std::string_view newName, std::string_view oldName) override;
  HostStatus syncDirectoryOf(std::string_view dosName) override;
  HostStatus renameOver(std::string_view newName, std::string_view oldName) override;
  SyncResult syncTogether(std::span<const std::string> dosNames) override;
  IdentityResult identifyFile(FileHandle file) override;
  IdentityResult identifyName(std::string_view dosName) override;
  IdentityResult identifyEntry(std::string_view dosName) override;
  ResolvedName resolveLinks(std::string_view dosName) override;
  std::string hostPathOf(std::string_view dosName) override;
  HostStatus findDirectory(std::string_view dosName) override;
  // The run's exclusive lock: opens (or makes, empty) dosName and locks it
  // with LockFileEx, held until the process ends, when Windows releases it
  // even after a kill; the file stays in place. Held by another process:
  // code 32 at once, so that the caller decides how long to wait and what
  // to say meanwhile. A reparse point at dosName is refused (code 5), and a
  // file this process holds the lock of already is held.
  HostStatus lockExclusive(std::string_view dosName) override;
  HostStatus wouldAllow(FileChange change, std::string_view dosName,
                        std::string_view otherName = {}) override;
  FreeSpace freeSpaceAt(std::string_view dosName) override;

  std::string environment(std::string_view name) override;

  bool stdoutIsTerminal() override;
  void writeStderr(std::string_view bytes) override;
  std::uint64_t monotonicMillis() override;
  void sleepMillis(std::uint32_t millis) override;
  [[noreturn]] void exitProcess(int code) override;

  // Ctrl-C and Ctrl-Break become the break the run checks for, instead of
  // ending the process between two writes, and cut a sleepMillis short.
  // Called once by the program's entry.
  static void installBreakHandlers();
  // The arguments as the program's own DOS split wants them: the wide
  // command line after the program's name, as one UTF-8 text.
  static std::vector<std::string> commandLineArguments();
  // The same from a given command line.
  static std::vector<std::string> argumentsFromCommandLine(std::wstring_view commandLine);

 protected:
  HostStatus putStdout(std::string_view bytes) override;

 private:
  WindowsName resolve(std::string_view dosName);
  HostStatus failure(unsigned long error, const std::wstring& path);
  HostStatus failureOf(unsigned long error, FileHandle file);
  static HostStatus unmapped(int code, std::string_view dosName);
  IdentityResult identifyAt(std::string_view dosName, bool followLinks);
  OpenResult adopt(void* handle, const std::wstring& path);
  void* handleOf(FileHandle file) const;
  void writeConsoleApi(std::string_view bytes);
  // A screen buffer of the console's own made active for the alternate
  // screen; false when the console gives none.
  bool enterAlternateBuffer();
  void leaveAlternateBuffer();
  // The move of replaceFile, which waits a little while for a holder of
  // target to let go.
  HostStatus moveOverHeld(const std::wstring& from, const std::wstring& target);
  // What wouldAllow's change would meet at path, found by an open that
  // changes nothing.
  HostStatus probeChange(FileChange change, const std::wstring& path);

  // Files written and closed without a flush, by host path: syncTogether
  // flushes them. A replace takes the mark along to the file's new name.
  void noteUnflushed(const std::wstring& path);
  bool isUnflushed(const std::wstring& path) const;
  void takeUnflushed(const std::wstring& path);
  void movedUnflushed(const std::wstring& from, const std::wstring& to);

  struct OpenFile {
    void* handle = nullptr;
    std::wstring path;     // for messages
    bool written = false;  // written to since it was made or last flushed
  };
  std::wstring currentDir_;
  // Guards the table for readFile and readFileAt, which other threads may
  // make beside one thread's other operations (serialized_files.h).
  mutable std::mutex filesMutex_;
  std::vector<OpenFile> files_;  // by FileHandle
  std::vector<std::wstring> unflushed_;
  // The run's locks, each held to the end, with the file it is on.
  struct HeldLock {
    void* handle;
    unsigned long volume;
    unsigned long indexHigh;
    unsigned long indexLow;
  };
  std::vector<HeldLock> locks_;
  // The console, decided once: not one, one that takes VT sequences, or one
  // drawn through the console API.
  enum class Out { Unknown, Stream, Vt, ConsoleApi };
  Out out_ = Out::Unknown;
  unsigned int savedOutputCodePage_ = 0;
  unsigned long savedConsoleMode_ = 0;
  // A console drawn through the API: the screen buffer the live screen is
  // drawn on while it is shown, the console's own one staying as it was.
  void* alternateBuffer_ = nullptr;
};

}  // namespace dtw
