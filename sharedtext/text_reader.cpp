#include "sharedtext/text_reader.h"

#include <cstring>

#include "sharedtext/share_mode.h"

namespace dtw {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;

constexpr std::uint32_t kSiteRead = 0x0051'0001;
constexpr std::uint32_t kSiteClose = 0x0051'0002;
constexpr std::uint32_t kSiteReopen = 0x0051'0003;

// Makes sure a byte is ready unless the file is at its physical end.
bool ensureBytes(Console& console, SharedTextFile& file) {
  if (file.position < file.fill) return true;
  HostStatus status = fillShared(*console.host, file);
  if (!status.ok()) stopWithError(console, kSiteRead, "read", file.name, status);
  return file.fill > 0;
}

const std::uint8_t* findByte(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t b) {
  return static_cast<const std::uint8_t*>(
      std::memchr(from, b, static_cast<std::size_t>(to - from)));
}

// Scans for the end of the current line, handing each run of line bytes to
// take(run, length). isLfEnd: a bare LF ends the line too.
template <typename Take>
LineEnd scanLine(Console& console, SharedTextFile& file, bool isLfEnd, Take take) {
  checkBreak(console);
  while (ensureBytes(console, file)) {
    const std::uint8_t* begin = file.buffer.data() + file.position;
    const std::uint8_t* end = file.buffer.data() + file.fill;
    const std::uint8_t* stop = findByte(begin, end, kCr);
    const std::uint8_t* limit = stop ? stop : end;
    if (isLfEnd) {
      if (const std::uint8_t* lf = findByte(begin, limit, kLf)) stop = limit = lf;
    }
    // A Ctrl-Z is rare; it only matters before the line end found.
    if (const std::uint8_t* z = findByte(begin, limit, kCtrlZ)) {
      take(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(z - begin));
      file.position += static_cast<std::size_t>(z - begin);
      return LineEnd::CtrlZ;
    }
    take(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(limit - begin));
    file.position += static_cast<std::size_t>(limit - begin);
    if (stop == nullptr) continue;
    ++file.position;
    if (*stop == kLf) return LineEnd::Lf;
    if (ensureBytes(console, file) && file.buffer[file.position] == kLf) {
      ++file.position;
      return LineEnd::CrLf;
    }
    return LineEnd::Cr;
  }
  return LineEnd::EndOfFile;
}

}  // namespace

LineEnd readLine(Console& console, SharedTextFile& file, LineBuffer& line) {
  std::size_t kept = 0;
  LineEnd ended = scanLine(console, file, false, [&](const char* bytes, std::size_t length) {
    std::size_t room = kLineCapacity - kept;
    if (length > room) length = room;
    std::memcpy(line.chars.data() + kept, bytes, length);
    kept += length;
  });
  line.length = static_cast<std::uint8_t>(kept);
  return ended;
}

LineEnd readWholeLine(Console& console, SharedTextFile& file, std::string& line) {
  line.clear();
  return scanLine(console, file, true,
                  [&](const char* bytes, std::size_t length) { line.append(bytes, length); });
}

bool atEndOfFile(Console& console, SharedTextFile& file) {
  return !ensureBytes(console, file) || file.buffer[file.position] == kCtrlZ;
}

void rewindShared(Console& console, SharedTextFile& file) {
  closeText(console, file);
  setShareMode(kAccessReadWrite, kSharingDenyNone, 0);
  HostStatus status = openShared(*console.host, file);
  if (!status.ok()) stopWithError(console, kSiteReopen, "open again", file.name, status);
}

void closeText(Console& console, SharedTextFile& file) {
  HostStatus status = closeShared(*console.host, file);
  if (!status.ok()) stopWithError(console, kSiteClose, "close", file.name, status);
}

}  // namespace dtw
