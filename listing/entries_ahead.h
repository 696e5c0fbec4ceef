// The entry names a listing's read buffer holds ahead of the line being
// rewritten, found in one pass over the buffer so that their lookups can
// be fetched from memory before they are made.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/store_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dtw {

// Hands visit the place of every line start after `from` in fill: the byte
// after each LF. With SSE2, 16 bytes are looked at at once and every LF
// among them taken from one mask: a listing's lines are short, and a byte
// search per line would cost a call each.
template <typename Visit>
void forEachLineStart(std::span<const std::uint8_t> fill, std::size_t from, Visit visit) {
  constexpr std::uint8_t kLf = 0x0A;
  const std::uint8_t* data = fill.data();
  const std::size_t to = fill.size();
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  for (; to - at >= 16; at += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    for (; ends != 0; ends &= ends - 1) {
      visit(at + static_cast<std::size_t>(std::countr_zero(ends)) + 1);
    }
  }
#endif
  for (; at < to; ++at) {
    if (data[at] == kLf) visit(at + 1);
  }
}

// Hands take the name of each entry line that starts after `from` in fill
// (after an LF, not with a blank or a dot), up to its first blank, where
// that blank stands in the line and within the buffer no further than a
// record's name can reach: a longer name is in no record. A hint for the
// lookups to come: a line cut by the buffer's end, or one after a CR alone,
// is left out, and a name taken wrongly costs only its fetch.
template <typename Take>
void forEachEntryAhead(std::span<const std::uint8_t> fill, std::size_t from, Take take) {
  const std::uint8_t* data = fill.data();
  const std::size_t end = fill.size();
  forEachLineStart(fill, from, [&](std::size_t start) {
    auto endsName = [](std::uint8_t byte) { return byte == ' ' || byte == '\r' || byte == '\n'; };
    if (start == end || endsName(data[start]) || data[start] == '.') return;
    std::size_t last = std::min(end, start + kRecordNameCapacity + 1);
    std::size_t blank = start + 1;
    while (blank < last && !endsName(data[blank])) ++blank;
    if (blank == last || data[blank] != ' ') return;
    take(std::string_view(reinterpret_cast<const char*>(data) + start, blank - start));
  });
}

}  // namespace dtw
