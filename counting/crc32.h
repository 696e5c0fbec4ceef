// CRC-32 (the polynomial of zip and Ethernet, reflected, 0xEDB88320): what
// tells a journal written whole from one a stop cut short.
#pragma once

#include <cstdint>
#include <span>

namespace dtw {

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace dtw
