// CRC-32, the check of the program's own files: what tells a journal
// written whole from one a stop cut short, and a log line from another in
// DW-LAST.DAT.
#pragma once

#include <cstdint>
#include <span>

namespace dtw {

// The polynomial of zip and Ethernet, reflected (0xEDB88320). `previous` is the CRC-32 of the bytes
// before these (0 for none), so that bytes that come in pieces are checked as one.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

}  // namespace dtw
