// The log reader's search for a marker's text over whole buffer fills.
#include <cstring>

#include "sharedtext/log_line_reader.h"
#include "sharedtext/text_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dtw {

using textscan::kCr;
using textscan::kLf;

// The place of the first `text` in [from, to) of the buffer, or to. A
// marker is a stamp of digits, slashes and colons, in logs full of such
// stamps, where memmem's skip by character pairs rarely gets far; with SSE2
// the places that hold the first, the middle and the last character of the
// text are found 16 at a time, and only those are compared.
std::size_t LogLineReader::findText(std::size_t from, std::size_t to, std::string_view text) const {
  const std::uint8_t* data = log_.data();
  std::size_t at = from;
#if defined(__SSE2__)
  const std::size_t n = text.size();
  if (n >= 3) {
    const std::size_t middle = n / 2;
    const __m128i first = _mm_set1_epi8(text.front());
    const __m128i centre = _mm_set1_epi8(text[middle]);
    const __m128i last = _mm_set1_epi8(text.back());
    for (; at + 16 + n - 1 <= to; at += 16) {
      __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      __m128i centres = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + middle));
      __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n - 1));
      __m128i both = _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last));
      auto candidates = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(both, _mm_cmpeq_epi8(centres, centre))));
      while (candidates != 0) {
        std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(candidates));
        if (std::memcmp(data + place + 1, text.data() + 1, n - 2) == 0) return place;
        candidates &= candidates - 1;
      }
    }
  }
#endif
  // memmem would do, but not every host's C library has it.
  std::string_view rest(reinterpret_cast<const char*>(data) + at, to - at);
  std::size_t found = rest.find(text);
  return found == std::string_view::npos ? to : at + found;
}

// The place just after the last line end (CR or LF) in [from, to) of the
// buffer, or from. Used on the bytes of one line at a time.
std::size_t LogLineReader::afterLastLineEnd(std::size_t from, std::size_t to) const {
  const std::uint8_t* data = log_.data();
  while (to > from && data[to - 1] != kCr && data[to - 1] != kLf) --to;
  return to;
}

// One fill's part of skipLinesWithout: true when the search goes on into
// the next fill.
bool LogLineReader::skipFill(std::string_view text, bool inNoLine) {
  checkBreak(context_.console);
  if (!ensureBytes()) return false;
  std::size_t begin = log_.position();  // a line starts here
  std::size_t end = state_.textEnd;
  std::size_t at = inNoLine ? end : findText(begin, end, text);
  if (at < end) {
    // Whether it lies within its first 255 characters, or goes on into the
    // next fill: the line reading decides. (The text holds no line end, so
    // the last one before it ends the line before its line.)
    log_.moveTo(afterLastLineEnd(begin, at));
    return false;
  }
  // No line that ends in this fill holds it: move on to the last line,
  // which may go on into the next fill.
  std::size_t lastStart = afterLastLineEnd(begin, end);
  if (lastStart == begin) return false;
  bool afterCr = log_.data()[lastStart - 1] == kCr;
  log_.moveTo(lastStart);
  // A CR that ends the fill and the LF that begins the next are one end.
  if (afterCr && ensureBytes() && log_.data()[log_.position()] == kLf) {
    log_.moveTo(log_.position() + 1);
  }
  return log_.position() >= state_.textEnd;
}

void LogLineReader::skipLinesWithout(std::string_view text) {
  passPendingEnd();
  // An empty line ended by a Ctrl-Z is next: the line reading takes it.
  if (text.empty() || state_.ctrlZLineTaken) return;
  // Such a text is in no line as read: a line ends at a CR, an LF or a
  // Ctrl-Z and keeps at most 255 characters.
  bool inNoLine = text.size() > kLineCapacity ||
                  text.find_first_of(std::string_view("\r\n\x1A", 3)) != std::string_view::npos;
  while (skipFill(text, inNoLine)) {
  }
}

}  // namespace dtw
