// The platform for tests: real files in a scratch directory, everything else
// (environment, terminal, clock, break, exit) under the test's control, a log
// of every file operation, and faults injected into the Nth operation of a
// kind. exitProcess throws ExitCalled so that a test sees how a run ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/posix_platform.h"

namespace dtw::testing {

struct ExitCalled {
  int code;
};

enum class Op { Open, Create, Read, Write, Seek, Size, Sync, Close, Erase, Replace, SyncDir };

// A directory of its own for each test, removed afterwards.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path path;
};

class FakePlatform : public PosixPlatform {
 public:
  explicit FakePlatform(const std::filesystem::path& currentDir);

  // Fails the nth (1-based) operation of kind op whose DOS name contains
  // nameContains (empty: any name) with DOS code `code`.
  void failOn(Op op, int nth, int code, std::string nameContains = {});
  // A break arrives once `reads` more file reads have been made (0: now).
  void breakAfterReads(int reads) { breakAfterReads_ = reads; }
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void setTerminal(bool terminal) { terminal_ = terminal; }
  void advanceClock(std::uint64_t millis) { clock_ += millis; }

  std::string out;               // what went to stdout
  std::string err;               // what went to stderr
  std::vector<std::string> ops;  // "open DW-FILE.DAT mode 02", ...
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
  // The injected failure for this operation, or code 0.
  int injected(Op op, std::string_view dosName);
  std::string nameOf(FileHandle file) const;

  std::vector<Fault> faults_;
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
