// dtw_peak_memory FILE PROGRAM [ARGUMENTS...]: runs PROGRAM as its child and
// writes the child's peak resident memory, in KiB, to FILE; exits as the
// child did (128 + n for signal n).
//
// A process started by a large one (a test under the sanitizers) counts
// its starter's pages until it runs its program, so the program's own
// figure needs a small process in between: this one, whose child starts
// from its few pages.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dtw_peak_memory FILE PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 2;
  std::fprintf(out, "%ld\n", usage.ru_maxrss);
  std::fclose(out);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
