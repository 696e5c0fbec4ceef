/*
 * Reads a number in one pass: blanks, a sign, a "$" that picks base 16, then digits gathered in 64
 * bits and held to the 32-bit range. A refusal returns 0, which a caller cannot tell from the
 * number 0.
 */
#include "dos/number_reading.h"

namespace dtw {

std::int32_t readNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return 0;
    }
    magnitude = magnitude * (hex ? 16u : 10u) + digit;
    // Checked after each digit, so the next multiplication starts from 32 bits at most and cannot
    // wrap the 64-bit sum, however long the text is.
    if (magnitude > 0xFFFF'FFFFu) return 0;
  }
  if (hex) {
    // Any 32-bit pattern is a value; the sign negates it modulo 2^32.
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    // For "-$1F" this is 0 - 31 = 0xFFFFFFE1, which reads back as -31.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  if (negative) {
    if (magnitude > 0x8000'0000u) return 0;
    // Negated in 64 bits, since 2147483648 has no positive 32-bit form.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > 0x7FFF'FFFFu) return 0;
  return static_cast<std::int32_t>(magnitude);
}

}  // namespace dtw
