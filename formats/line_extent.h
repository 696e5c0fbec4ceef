// Where a line lies in a log: what the text reader measures of the line it
// read, and what DW-LAST.DAT keeps of a node's last counted line as its
// resume point.
#pragma once

#include <cstdint>

namespace dtw {

// Bytes [end - length, end) of the log, its line end included, whose
// CRC-32 is crc.
struct LineExtent {
  std::uint64_t end = 0;
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
  bool operator==(const LineExtent&) const = default;
};

}  // namespace dtw
