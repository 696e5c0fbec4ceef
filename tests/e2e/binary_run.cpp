/*
 * Starts the tested program as a child process on a POSIX host, gathers what it writes, and reads
 * the files it works on. Spawn holds the arguments, environment and signal mask of one start;
 * runBinary and startBinary add the working folder and where output goes. runBinary reads both
 * pipes to their end before it reaps the child, while after startBinary the caller must hand the
 * pid to waitBinary. The helpers for trees and file offsets keep no state.
 */
#include "tests/e2e/binary_run.h"

#include <fstream>
#include <sstream>

// Starting a program is the host's business: binary_run_windows.cpp on Windows.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace dtw::e2e {
#ifndef _WIN32
namespace {

// Owns the strings that argv and envp point into, so it must outlive the posix_spawn call, and a
// copy would point into the original.
struct Spawn {
  std::vector<std::string> argStrings;
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  posix_spawnattr_t attributes;
  const char* path = DTW_BINARY;
  Spawn(const BinaryCall& call, const HostSetup& setup) {
    posix_spawnattr_init(&attributes);
    if (setup.breaksBlocked) {
      sigset_t breaks;
      sigemptyset(&breaks);
      sigaddset(&breaks, SIGINT);
      sigaddset(&breaks, SIGTERM);
      posix_spawnattr_setsigmask(&attributes, &breaks);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    if (!setup.shellSetup.empty()) {
      path = "/bin/sh";
      argStrings.push_back("/bin/sh");
      argStrings.push_back("-c");
      // sh -c takes the first word after the command as $0, here the program, and the rest as $@.
      // The exec keeps the pid, so signals and the exit status are the program's own.
      argStrings.push_back(setup.shellSetup + "; exec \"$0\" \"$@\"");
    }
    argStrings.push_back(DTW_BINARY);
    for (const std::string& a : call.arguments) argStrings.push_back(a);
    for (const auto& [name, value] : call.env) envStrings.push_back(name + "=" + value);
    // Pointers are taken only once the vector is complete: growing it could move the strings and
    // leave them dangling.
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
  ~Spawn() { posix_spawnattr_destroy(&attributes); }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;
};

void drain(int fd, std::string& into) {
  char buffer[65536];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
}

// An end by SIGTERM, signal 15, gives 143.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

BinaryRun runBinary(const BinaryCall& call, const HostSetup& setup) {
  Spawn spawn(call, setup);
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, call.workDir.c_str());
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // Closed before the start, so that the program's first write already finds no reader.
  if (setup.stdoutReaderGone) {
    ::close(outPipe[0]);
    outPipe[0] = -1;
  } else {
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  }
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  pid_t pid;
  if (posix_spawn(&pid, spawn.path, &actions, &spawn.attributes, spawn.argv.data(),
                  spawn.envp.data()) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  BinaryRun run;
  // poll skips a negative descriptor, which is how a finished or absent pipe drops out.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = setup.stdoutReaderGone ? 1 : 2;
  // Both pipes are read in turn, since a child blocked on a full one would never end. End of file
  // comes only because the parent's write ends were closed above.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      std::string& into = i == 0 ? run.out : run.err;
      std::size_t before = into.size();
      drain(fds[i].fd, into);
      // Nothing gained means end of file or a failed read; a hang-up alone does not, as bytes may
      // still wait in the pipe.
      if (into.size() == before) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = exitCodeOf(status);
  return run;
}

int startBinary(const BinaryCall& call, const HostSetup& setup) {
  Spawn spawn(call, setup);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, call.workDir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string errPath = setup.stderrFile.empty() ? "/dev/null" : setup.stderrFile.string();
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  if (posix_spawn(&pid, spawn.path, &actions, &spawn.attributes, spawn.argv.data(),
                  spawn.envp.data()) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int waitBinary(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return exitCodeOf(status);
}
#endif

std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // True for a link to a file as well, which is listed with its target's bytes; empty folders
    // leave no trace.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(entry.path(), root).generic_string()] = bytes.str();
  }
  return files;
}

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// Reads Linux's /proc. path must be absolute and free of links, as it is compared with the
// resolved name the kernel shows.
long long readOffset(int pid, const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                       entry.path().filename().string());
    std::string field;
    long long offset = -1;
    // A first line such as "pos: 131072" gives 131072.
    if (info >> field >> offset && field == "pos:") return offset;
  }
  return -1;
}

}  // namespace dtw::e2e
