// The platform for tests: real files in a scratch directory, everything else
// (environment, terminal, clock, break, exit) under the test's control, a log
// of every file operation, and faults injected into the Nth operation of a
// kind, or into the Nth file operation of a whole run whatever its kind.
// exitProcess throws ExitCalled so that a test sees how a run ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows_platform.h"
#else
#include "platform/posix_platform.h"
#endif

namespace dtw::testing {

// The fake's files are the host's own, in a scratch directory.
#ifdef _WIN32
using HostPlatform = WindowsPlatform;
#else
using HostPlatform = PosixPlatform;
#endif

struct ExitCalled {
  int code;
};

enum class Op { Open, Create, Read, Write, Seek, Size, Sync, Close, Erase, Replace, SyncDir };

// Which operations of a run a whole-run fault fails: the kth alone, or the
// kth and every one after it (a disk that went away for good).
enum class FaultSpan { Once, FromThenOn };

// One file operation of a run, in the order made.
struct Operation {
  Op op;
  std::string name;    // the DOS name; for a handle, the name it was opened by
  std::string text;    // as in `ops`: "open DW-FILE.DAT mode 02", "read X 20480", ...
  int failedWith = 0;  // the DOS code of the injected fault, or 0
};

// A directory of its own for each test, removed afterwards; in the host's
// temporary directory unless the test names another place for it.
struct ScratchDir {
  explicit ScratchDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path path;
};

class FakePlatform : public HostPlatform {
 public:
  explicit FakePlatform(const std::filesystem::path& currentDir);

  // Fails the nth (1-based) operation of kind op whose DOS name contains
  // nameContains (empty: any name) with DOS code `code`.
  void failOn(Op op, int nth, int code, std::string nameContains = {});
  // Fails the kth (1-based) file operation of any kind, counted over the
  // whole run, and with FromThenOn every later one too. Each fails as the
  // host would for that kind of operation, with its errno mapped as the
  // platform maps it and its strerror text; a failed operation does
  // nothing on disk.
  void failOperation(int k, FaultSpan span);
  // A break arrives once `reads` more file reads have been made (0: now).
  void breakAfterReads(int reads) { breakAfterReads_ = reads; }
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void setTerminal(bool terminal) { terminal_ = terminal; }
  void advanceClock(std::uint64_t millis) { clock_ += millis; }

  std::string out;                  // what went to stdout
  std::string err;                  // what went to stderr
  std::vector<std::string> ops;     // "open DW-FILE.DAT mode 02", ... (no reads or sizes)
  std::vector<Operation> sequence;  // every file operation, reads and sizes too
  int clockReads = 0;

  OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) override;
  OpenResult createFile(std::string_view dosName) override;
  ReadResult readFile(FileHandle file, std::span<std::uint8_t> into) override;
  HostStatus writeFile(FileHandle file, std::span<const std::uint8_t> bytes) override;
  HostStatus seekFile(FileHandle file, std::uint64_t offset) override;
  SizeResult fileSize(FileHandle file) override;
  HostStatus syncFile(FileHandle file) override;
  HostStatus closeFile(FileHandle file) override;
  HostStatus eraseFile(std::string_view dosName) override;
  HostStatus replaceFile(std::string_view newName, std::string_view oldName) override;
  HostStatus syncDirectoryOf(std::string_view dosName) override;

  std::string environment(std::string_view name) override;
  bool stdoutIsTerminal() override { return terminal_; }
  void writeStdout(std::string_view bytes) override { out.append(bytes); }
  void writeStderr(std::string_view bytes) override { err.append(bytes); }
  std::uint64_t monotonicMillis() override {
    ++clockReads;
    return clock_;
  }
  bool breakRequested() override { return breakAfterReads_ == 0; }
  [[noreturn]] void exitProcess(int code) override { throw ExitCalled{code}; }

 private:
  struct Fault {
    Op op;
    int nth;
    int code;
    std::string nameContains;
    int seen = 0;
  };
  // Logs the operation and decides its fault: the status it fails with, or
  // an ok one.
  HostStatus injected(Op op, std::string_view dosName, std::string text);
  // The same for the operations that `ops` lists as well.
  HostStatus logged(Op op, std::string_view dosName, std::string text);
  std::string nameOf(FileHandle file) const;

  std::vector<Fault> faults_;
  int faultFrom_ = 0;  // 0: no whole-run fault
  FaultSpan faultSpan_ = FaultSpan::Once;
  std::map<std::string, std::string, std::less<>> env_;
  std::map<FileHandle, std::string> names_;
  bool terminal_ = false;
  std::uint64_t clock_ = 1000;
  int breakAfterReads_ = -1;
};

// How an action ended: the exit code it stopped the run with, or -1 when it
// returned.
int exitCodeOf(const std::function<void()>& action);

// Runs the program to its end; returns the exit code.
int runToExit(FakePlatform& host, const std::vector<std::string>& arguments = {});

// Whole files, as bytes.
std::string readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dtw::testing
