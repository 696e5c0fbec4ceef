// The two buffers every file the run reads goes through, one file at a
// time: the read buffer a shared text file is filled into, and the one line
// buffer of logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dtw {

inline constexpr std::size_t kReadBufferSize = 20480;
using ReadBuffer = std::array<std::uint8_t, kReadBufferSize>;

inline constexpr std::size_t kLineCapacity = 255;

// The one line buffer of logs. An empty line sets only the length: the
// characters beyond it stay as they were.
struct LineBuffer {
  std::array<char, kLineCapacity> chars{};
  std::uint8_t length = 0;
  std::string_view text() const { return {chars.data(), length}; }
};

}  // namespace dtw
