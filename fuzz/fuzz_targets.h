// The fuzz targets. Each takes one input of any bytes, runs a part of the
// program over it on a MemoryPlatform of its own (the tests' fake platform), and checks what came
// out against a plain model of the file's format. A run-time error stop is an outcome like any
// other, checked where the model says when it happens; a check that fails throws CheckFailed.
// Nothing outlives an input.
//
// The same code runs under libFuzzer (fuzz/libfuzzer/entry.cpp, the fuzz
// preset) and in the test binary, which replays fuzz/corpus/<target>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/support/memory_platform.h"

namespace dtw::fuzzing {

using dtw::testing::Bytes;
using dtw::testing::ExitCalled;
using dtw::testing::exitCodeOf;
using dtw::testing::MemoryPlatform;

// A node log read line by line, each line through the download line parser;
// the leading bytes choose the read buffer's size and a marker to skip to.
int fuzzLogLines(const std::uint8_t* data, std::size_t size);
// A listing of any bytes rewritten against a small count store.
int fuzzListing(const std::uint8_t* data, std::size_t size);
// The slot walk over a CONFER.CFG of any bytes.
int fuzzConferenceSlots(const std::uint8_t* data, std::size_t size);
// A DW-FILE.DAT of any bytes: loaded, looked up, walked, counted into.
int fuzzCountStore(const std::uint8_t* data, std::size_t size);
// A DW-LAST.DAT of any bytes under the scans of nodes 0..9 with small logs.
int fuzzMarkerFile(const std::uint8_t* data, std::size_t size);
// A DW-FILE.JNL of any bytes: decoded, and recovered at a run's start.
int fuzzCommitJournal(const std::uint8_t* data, std::size_t size);

struct CheckFailed {
  const char* what;
};

inline void expect(bool holds, const char* what) {
  if (!holds) throw CheckFailed{what};
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace dtw::fuzzing
