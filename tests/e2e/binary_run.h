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

BinaryRun runBinary(const BinaryCall& call);

// Starts the program without waiting; stdout and stderr go to /dev/null.
int startBinary(const BinaryCall& call);
// Waits for a started program; returns its exit code (128 + n for signal n).
int waitBinary(int pid);

// Every regular file below root, by its path relative to root.
std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root);

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace dtw::e2e
