// Text read as a number, the way the board's own tools read one.
#pragma once

#include <cstdint>
#include <string_view>

namespace dtw {

// Leading blanks, an optional "+" or "-", then decimal digits or "$" and
// hexadecimal digits (either case), and nothing else. Anything else gives 0,
// and so do decimal values outside the signed 32-bit range and hexadecimal
// ones wider than 32 bits.
std::int32_t readNumber(std::string_view text);

// Callers keep only the low 8 bits of the value.
inline std::uint8_t readNumberLow8(std::string_view text) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(readNumber(text)) & 0xFFu);
}

}  // namespace dtw
