#include "sharedtext/text_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "formats/crc32.h"

namespace dtw {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;

// The buffer's bytes [from, to).
std::span<const std::uint8_t> bufferBytes(const SharedTextFile& file, std::size_t from,
                                          std::size_t to) {
  return std::span<const std::uint8_t>(file.buffer).subspan(from, to - from);
}

// The marked line's bytes that are still in the buffer go into its CRC-32.
void settleMark(SharedTextFile& file) {
  if (!file.markInBuffer) return;
  file.markCrc = crc32(bufferBytes(file, file.markFrom, file.markTo), file.markCrc);
  file.markInBuffer = false;
}

// Makes sure a byte is ready unless the file is at its physical end. A
// Ctrl-Z is looked for once per fill: the text of the buffer ends there.
// Once the end is met it stays: a half line read up to it has ended there
// (LineEnd::EndOfFile), and its rest must not be read as a new line.
// beforeFill runs just before a fill replaces the buffered bytes.
template <typename BeforeFill>
bool ensureBytes(Platform& host, Console& console, SharedTextFile& file, BeforeFill beforeFill) {
  if (file.position < file.fill) return true;
  if (file.endMet) return false;
  // A line may run over many fills: a break is noticed at each, not only
  // at the line's end.
  checkBreak(console);
  beforeFill();
  settleMark(file);
  HostStatus status = fillShared(host, file);
  check(console, site::kTextRead, file.name, status);
  file.endMet = file.fill == 0;
  const void* z = std::memchr(file.buffer.data(), kCtrlZ, file.fill);
  file.textEnd =
      z ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - file.buffer.data())
        : file.fill;
  return file.fill > 0;
}

bool ensureBytes(Platform& host, Console& console, SharedTextFile& file) {
  return ensureBytes(host, console, file, [] {});
}

// The position of the first b in [from, to) of the buffer, or to.
std::size_t findByte(const SharedTextFile& file, std::size_t from, std::size_t to, std::uint8_t b) {
  const std::uint8_t* data = file.buffer.data();
  const void* found = std::memchr(data + from, b, to - from);
  return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data) : to;
}

// The position of the first CR or LF in [from, to) of the buffer, or to:
// one pass over a line where two byte searches would each go over it whole
// (a CR LF line's CR is its last byte but one). With SSE2, 16 bytes are
// looked at at once; the rest (all of it on a host without SSE2) a byte at
// a time.
std::size_t findLineEnd(const SharedTextFile& file, std::size_t from, std::size_t to) {
  const std::uint8_t* data = file.buffer.data();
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

// Scans for the end of the current line (a CR LF, a CR or an LF), handing
// each run of line bytes to take(run, length). beforeFill as for
// ensureBytes.
template <typename Take, typename BeforeFill>
LineEnd scanLine(Platform& host, Console& console, SharedTextFile& file, Take take,
                 BeforeFill beforeFill) {
  checkBreak(console);
  while (ensureBytes(host, console, file, beforeFill)) {
    std::size_t begin = file.position;
    std::size_t stop = findLineEnd(file, begin, file.textEnd);
    take(reinterpret_cast<const char*>(file.buffer.data() + begin), stop - begin);
    file.position = stop;
    if (stop == file.textEnd) {
      if (file.textEnd < file.fill) return LineEnd::CtrlZ;
      continue;
    }
    std::uint8_t ender = file.buffer[stop];
    ++file.position;
    if (ender == kLf) return LineEnd::Lf;
    if (ensureBytes(host, console, file, beforeFill) && file.buffer[file.position] == kLf) {
      ++file.position;
      return LineEnd::CrLf;
    }
    return LineEnd::Cr;
  }
  return LineEnd::EndOfFile;
}

// The next byte of the text is b: it is taken.
bool takeByte(Platform& host, Console& console, SharedTextFile& file, std::uint8_t b) {
  if (!ensureBytes(host, console, file) || file.position == file.textEnd) return false;
  if (file.buffer[file.position] != b) return false;
  ++file.position;
  return true;
}

void seekText(Platform& host, Console& console, SharedTextFile& file, std::uint64_t offset) {
  check(console, site::kTextSeek, file.name, seekShared(host, file, offset));
}

// Passes the Ctrl-Z that ended the log line read last (when it is still
// ahead) and the CR LF, CR or LF right after it: they are one line end. A
// Ctrl-Z that was the log's last byte leaves nothing to read.
[[gnu::noinline]] void passCtrlZEnd(Platform& host, Console& console, SharedTextFile& file) {
  if (file.ctrlZEnd == CtrlZEnd::CtrlZNext) {
    ++file.position;
    // The text of this fill now runs on to its next Ctrl-Z.
    file.textEnd = findByte(file, file.position, file.fill, kCtrlZ);
  }
  file.ctrlZEnd = CtrlZEnd::None;
  takeByte(host, console, file, kCr);
  takeByte(host, console, file, kLf);
}

inline void passPendingEnd(Platform& host, Console& console, SharedTextFile& file) {
  if (file.ctrlZEnd != CtrlZEnd::None) [[unlikely]]
    passCtrlZEnd(host, console, file);
}

// A log line read up to a Ctrl-Z. The Ctrl-Z is left where it is until the
// next read or end test: the line's extent ends before it. A read that
// starts at a Ctrl-Z that is the log's last byte is a read at the end.
LineEnd endAtCtrlZ(Platform& host, Console& console, SharedTextFile& file, bool empty) {
  if (!empty || file.position + 1 < file.fill) {
    file.ctrlZEnd = CtrlZEnd::CtrlZNext;
    return LineEnd::CtrlZ;
  }
  ++file.position;
  if (!ensureBytes(host, console, file)) return LineEnd::EndOfFile;
  file.ctrlZEnd = CtrlZEnd::LineBreakNext;
  return LineEnd::CtrlZ;
}

}  // namespace

LineEnd readLine(Platform& host, Console& console, SharedTextFile& file, LineBuffer& line) {
  passPendingEnd(host, console, file);
  if (file.ctrlZLineTaken) [[unlikely]] {
    // An empty line, ended by the Ctrl-Z the end test took.
    checkBreak(console);
    file.ctrlZLineTaken = false;
    file.ctrlZEnd = CtrlZEnd::LineBreakNext;
    file.lineStart = file.fillOffset + file.position;
    file.lineHeadCrc = 0;
    line.length = 0;
    return LineEnd::CtrlZ;
  }
  std::size_t kept = 0;
  file.lineStart = file.fillOffset + file.position;
  file.lineHeadCrc = 0;
  std::size_t from = file.position;  // where the line's bytes in this fill start
  LineEnd ended = scanLine(
      host, console, file,
      [&](const char* bytes, std::size_t length) {
        std::size_t room = kLineCapacity - kept;
        if (length > room) length = room;
        std::memcpy(line.chars.data() + kept, bytes, length);
        kept += length;
      },
      [&] {
        file.lineHeadCrc = crc32(bufferBytes(file, from, file.fill), file.lineHeadCrc);
        from = 0;
      });
  line.length = static_cast<std::uint8_t>(kept);
  if (ended == LineEnd::CtrlZ) [[unlikely]]
    return endAtCtrlZ(host, console, file, kept == 0);
  return ended;
}

void markLastLine(SharedTextFile& file) {
  file.markStart = file.lineStart;
  file.markEnd = file.fillOffset + file.position;
  file.markCrc = file.lineHeadCrc;
  file.markFrom = file.lineStart > file.fillOffset
                      ? static_cast<std::size_t>(file.lineStart - file.fillOffset)
                      : 0;
  file.markTo = file.position;
  file.markInBuffer = true;
}

LineExtent markedLineExtent(SharedTextFile& file) {
  settleMark(file);
  return {file.markEnd, file.markEnd - file.markStart, file.markCrc};
}

PointFound resumeAfter(Platform& host, Console& console, SharedTextFile& file,
                       const LineExtent& extent) {
  if (extent.length == 0 || extent.length > extent.end) return PointFound::OtherBytes;
  seekText(host, console, file, extent.end - extent.length);
  std::uint64_t left = extent.length;
  std::uint32_t crc = 0;
  std::uint8_t last = 0;
  bool shorter = false;
  // The line's bytes are taken raw; a Ctrl-Z among them (where no line of
  // the text reaches) is another line.
  while (left > 0) {
    if (!ensureBytes(host, console, file)) {
      shorter = true;
      break;
    }
    std::size_t run =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, file.fill - file.position));
    if (file.position + run > file.textEnd) break;
    crc = crc32(bufferBytes(file, file.position, file.position + run), crc);
    file.position += run;
    last = file.buffer[file.position - 1];
    left -= run;
  }
  if (left > 0 || crc != extent.crc) {
    seekText(host, console, file, 0);
    return shorter ? PointFound::Shorter : PointFound::OtherBytes;
  }
  if (last == kCr) {
    takeByte(host, console, file, kLf);
  } else if (last != kLf) {
    // Ended by a Ctrl-Z: still there (the node may have written on after
    // it), or written over by the node's line end.
    if (ensureBytes(host, console, file) && file.position == file.textEnd) {
      file.ctrlZEnd = CtrlZEnd::CtrlZNext;
    }
    passCtrlZEnd(host, console, file);
  }
  return PointFound::Held;
}

LinePiece readLinePiece(Platform& host, Console& console, SharedTextFile& file, std::size_t room) {
  if (!ensureBytes(host, console, file)) return {{}, LineEnd::EndOfFile};
  std::size_t begin = file.position;
  if (begin == file.textEnd) return {{}, LineEnd::CtrlZ};
  if (file.nextLf <= begin && file.nextLf < file.textEnd) {
    file.nextLf = findByte(file, begin, file.textEnd, kLf);
  }
  std::size_t limit = std::min(file.nextLf, begin + room);
  std::size_t stop = findByte(file, begin, limit, kCr);
  std::string_view bytes(reinterpret_cast<const char*>(file.buffer.data() + begin), stop - begin);
  file.position = stop;
  if (stop == file.textEnd) {
    if (file.textEnd < file.fill) return {bytes, LineEnd::CtrlZ};
    return {bytes, std::nullopt};
  }
  if (stop == limit && stop != file.nextLf) return {bytes, std::nullopt};
  std::uint8_t ender = file.buffer[stop];
  if (ender == kLf) {
    ++file.position;
    return {bytes, LineEnd::Lf};
  }
  // A CR: whether an LF follows may take the next fill, which would end
  // the life of these bytes; the next call then starts at the CR.
  if (stop + 1 == file.fill && !bytes.empty()) return {bytes, std::nullopt};
  ++file.position;
  if (ensureBytes(host, console, file) && file.buffer[file.position] == kLf) {
    ++file.position;
    return {bytes, LineEnd::CrLf};
  }
  return {bytes, LineEnd::Cr};
}

std::uint64_t readOffset(const SharedTextFile& file) {
  return file.fillOffset + file.position;
}

std::span<const std::uint8_t> readRawPiece(Platform& host, Console& console, SharedTextFile& file) {
  if (!ensureBytes(host, console, file)) return {};
  std::span<const std::uint8_t> piece = bufferBytes(file, file.position, file.fill);
  file.position = file.fill;
  return piece;
}

namespace {

// The place of the first `text` in [from, to) of the buffer, or to. A
// marker is a stamp of digits, slashes and colons, in logs full of such
// stamps, where memmem's skip by character pairs rarely gets far; with SSE2
// the places that hold the first, the middle and the last character of the
// text are found 16 at a time, and only those are compared.
std::size_t findText(const SharedTextFile& file, std::size_t from, std::size_t to,
                     std::string_view text) {
  const std::uint8_t* data = file.buffer.data();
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
std::size_t afterLastLineEnd(const SharedTextFile& file, std::size_t from, std::size_t to) {
  while (to > from && file.buffer[to - 1] != kCr && file.buffer[to - 1] != kLf) --to;
  return to;
}

}  // namespace

void skipLinesWithout(Platform& host, Console& console, SharedTextFile& file,
                      std::string_view text) {
  passPendingEnd(host, console, file);
  // An empty line ended by a Ctrl-Z is next: the line reading takes it.
  if (text.empty() || file.ctrlZLineTaken) return;
  // Such a text is in no line as read: a line ends at a CR, an LF or a
  // Ctrl-Z and keeps at most 255 characters.
  bool inNoLine = text.size() > kLineCapacity ||
                  text.find_first_of(std::string_view("\r\n\x1A", 3)) != std::string_view::npos;
  for (;;) {
    checkBreak(console);
    if (!ensureBytes(host, console, file)) return;
    std::size_t begin = file.position;  // a line starts here
    std::size_t end = file.textEnd;
    std::size_t at = inNoLine ? end : findText(file, begin, end, text);
    if (at < end) {
      // Whether it lies within its first 255 characters, or goes on into
      // the next fill: the line reading decides. (The text holds no line
      // end, so the last one before it ends the line before its line.)
      file.position = afterLastLineEnd(file, begin, at);
      return;
    }
    // No line that ends in this fill holds it: move on to the last line,
    // which may go on into the next fill.
    std::size_t lastStart = afterLastLineEnd(file, begin, end);
    if (lastStart == begin) return;
    bool afterCr = file.buffer[lastStart - 1] == kCr;
    file.position = lastStart;
    // A CR that ends the fill and the LF that begins the next are one end.
    if (afterCr && ensureBytes(host, console, file) && file.buffer[file.position] == kLf) {
      ++file.position;
    }
    if (file.position < file.textEnd) return;
  }
}

bool atEndOfFile(Platform& host, Console& console, SharedTextFile& file) {
  return !ensureBytes(host, console, file) || file.position == file.textEnd;
}

bool atEndOfLog(Platform& host, Console& console, SharedTextFile& file) {
  passPendingEnd(host, console, file);
  if (file.ctrlZLineTaken) return false;
  if (!ensureBytes(host, console, file)) return true;
  if (file.position != file.textEnd) return false;
  // The next line starts with a Ctrl-Z: the end of the log only when it is
  // the log's last byte, which may take the next fill to see.
  if (file.position + 1 < file.fill) return false;
  ++file.position;
  if (!ensureBytes(host, console, file)) return true;
  file.ctrlZLineTaken = true;
  return false;
}

HostStatus openText(Platform& host, Console& console, SharedTextFile& file) {
  HostStatus status = openShared(host, file, kBoardTextShareMode);
  if (status.specialFile) {
    warn(console, "cannot open " + file.name + " (" + codeText(status) + "); passed over");
  }
  return status;
}

std::string cannotOpenText(std::string_view name, const HostStatus& status) {
  return "cannot open " + describe(name, status);
}

void rewindShared(Platform& host, Console& console, SharedTextFile& file) {
  closeText(host, console, file);
  HostStatus status = openShared(host, file, kBoardTextShareMode);
  check(console, site::kTextReopen, file.name, status);
}

void closeText(Platform& host, Console& console, SharedTextFile& file) {
  HostStatus status = closeShared(host, file);
  check(console, site::kTextClose, file.name, status);
}

}  // namespace dtw
