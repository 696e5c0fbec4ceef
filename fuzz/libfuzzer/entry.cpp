// The libFuzzer entry of one target: compiled once per target in the fuzz
// build, with DTW_FUZZ_TARGET naming the target's function. A failed check
// is a crash to libFuzzer, and so is a stop the target did not expect (its
// ExitCalled is not caught here).
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    return dtw::fuzzing::DTW_FUZZ_TARGET(data, size);
  } catch (const dtw::fuzzing::CheckFailed& failed) {
    std::fprintf(stderr, "fuzz check failed: %s\n", failed.what);
    std::abort();
  }
}
