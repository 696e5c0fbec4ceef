/*
 * Makes a uniquely named directory for a test and deletes it with all its contents in the
 * destructor; two helpers read and write whole files in binary.
 */
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace dtw::testing {

ScratchDir::ScratchDir(const std::filesystem::path& base) {
#ifdef _WIN32
  // No mkdtemp: a new directory of a name not taken yet does the same.
  static std::random_device seed;
  std::mt19937_64 names(seed());
  for (;;) {
    path = base / ("dtw-test-" + std::to_string(names() % 1000000000u));
    std::error_code error;
    // A name already taken gives false with no error, and the loop draws another.
    if (std::filesystem::create_directory(path, error)) return;
    if (error) std::abort();
  }
#else
  std::string pattern = (base / "dtw-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path = pattern;
#endif
}

ScratchDir::~ScratchDir() {
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened yields an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dtw::testing
