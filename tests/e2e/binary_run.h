// Runs the built program as a sysop's cron job would: its own process, a
// working directory, an environment, and stdout/stderr captured.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dtw::e2e {

struct BinaryRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct BinaryCall {
  std::filesystem::path workDir;
  std::map<std::string, std::string> env;  // the whole environment of the run
  std::vector<std::string> arguments;
};

// How the host starts the program, when not as a plain cron job does.
struct HostSetup {
  // Shell commands run before the program replaces the shell, as a sysop's
  // wrapper would ("ulimit -f 40"); empty: the program is started directly.
  std::string shellSetup;
  // The program starts with SIGINT and SIGTERM blocked, so that one sent
  // at once waits for the program's first instructions.
  bool breaksBlocked = false;
  // For startBinary: where stderr goes (empty: /dev/null).
  std::filesystem::path stderrFile;
  // For runBinary: stdout is a pipe whose reader is gone before the
  // program starts, as when the command it is piped into has ended.
  bool stdoutReaderGone = false;
};

BinaryRun runBinary(const BinaryCall& call, const HostSetup& setup = {});

// Starts the program without waiting; stdout goes to /dev/null, and so does
// stderr unless setup names a file for it.
int startBinary(const BinaryCall& call, const HostSetup& setup = {});
// Waits for a started program; returns its exit code (128 + n for signal n).
int waitBinary(int pid);

// How far the program pid has read in the file at path, or -1 while it does
// not have it open.
long long readOffset(int pid, const std::filesystem::path& path);

// Every regular file below root, by its path relative to root.
std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root);

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace dtw::e2e
