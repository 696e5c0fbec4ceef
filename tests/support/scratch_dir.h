// Real files for the tests that need the host's disk: the POSIX layer's own
// tests and the whole runs of the program's binary. Every other test runs
// on the fake platform in memory (tests/support/memory_platform.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dtw::testing {

// A directory of its own for each test, removed afterwards; in the host's
// temporary directory unless the test names another place for it.
struct ScratchDir {
  explicit ScratchDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path path;
};

// Whole files, as bytes.
std::string readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dtw::testing
