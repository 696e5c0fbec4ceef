#include "tests/support/host_folder_reads.h"

#if !defined(_WIN32)
#include <dirent.h>

namespace {

std::size_t folderReads = 0;

}  // namespace

// The linker sends the program's calls of opendir here (-Wl,--wrap=opendir);
// the C library's, and those of the standard library's filesystem code,
// are left alone.
extern "C" DIR* __real_opendir(const char* name);
extern "C" DIR* __wrap_opendir(const char* name) {
  ++folderReads;
  return __real_opendir(name);
}

namespace dtw::testing {

std::size_t hostFolderReads() {
  return folderReads;
}

}  // namespace dtw::testing
#endif
