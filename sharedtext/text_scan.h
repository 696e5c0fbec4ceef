// The byte searches both line readers run over a buffer fill: what they
// look for is theirs to say.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dtw::textscan {

inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCtrlZ = 0x1A;

// The position of the first b in [from, to) of data, or to.
inline std::size_t findByte(const std::uint8_t* data, std::size_t from, std::size_t to,
                            std::uint8_t b) {
  const void* found = std::memchr(data + from, b, to - from);
  return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data) : to;
}

// The position of the first CR or LF in [from, to) of data, or to: one pass
// over a line where two byte searches would each go over it whole (a CR LF
// line's CR is its last byte but one). With SSE2, 16 bytes are looked at at
// once; the rest (all of it on a host without SSE2) a byte at a time.
inline std::size_t findLineEnd(const std::uint8_t* data, std::size_t from, std::size_t to) {
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  for (; to - at >= 16; at += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    int ends =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (ends != 0)
      return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(ends)));
  }
#endif
  for (; at < to; ++at) {
    if (data[at] == kCr || data[at] == kLf) return at;
  }
  return to;
}

}  // namespace dtw::textscan
