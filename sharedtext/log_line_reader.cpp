#include "sharedtext/log_line_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "formats/crc32.h"
#include "sharedtext/text_scan.h"

namespace dtw {

using textscan::kCr;
using textscan::kCtrlZ;
using textscan::kLf;

namespace {

std::span<const std::uint8_t> bytesOf(const SharedTextFile& file, std::size_t from,
                                      std::size_t to) {
  return {file.data() + from, to - from};
}

}  // namespace

// The marked line's bytes that are still in the buffer go into its CRC-32.
void LogLineReader::settleMark() {
  if (!state_.markInBuffer) return;
  state_.markCrc = crc32(bytesOf(log_, state_.markFrom, state_.markTo), state_.markCrc);
  state_.markInBuffer = false;
}

// Makes sure a byte is ready unless the log is at its physical end. A
// Ctrl-Z is looked for once per fill: the text of the buffer ends there.
// Once the end is met it stays: a half line read up to it has ended there
// (LineEnd::EndOfFile), and its rest must not be read as a new line.
// beforeFill runs just before a fill replaces the buffered bytes.
template <typename BeforeFill>
bool LogLineReader::ensureBytes(BeforeFill beforeFill) {
  if (log_.hasBytes()) return true;
  if (log_.endMet()) return false;
  // A line may run over many fills: a break is noticed at each, not only
  // at the line's end.
  checkBreak(context_.console);
  beforeFill();
  settleMark();
  fillText(context_, log_);
  state_.textEnd = textscan::findByte(log_.data(), 0, log_.filled(), kCtrlZ);
  return log_.filled() > 0;
}

bool LogLineReader::ensureBytes() {
  return ensureBytes([] {});
}

// Scans for the end of the current line (a CR LF, a CR or an LF), handing
// each run of line bytes to take(run, length). beforeFill as for
// ensureBytes.
template <typename Take, typename BeforeFill>
LineEnd LogLineReader::scanLine(Take take, BeforeFill beforeFill) {
  checkBreak(context_.console);
  while (ensureBytes(beforeFill)) {
    std::size_t begin = log_.position();
    std::size_t stop = textscan::findLineEnd(log_.data(), begin, state_.textEnd);
    take(reinterpret_cast<const char*>(log_.data() + begin), stop - begin);
    log_.moveTo(stop);
    if (stop == state_.textEnd) {
      if (state_.textEnd < log_.filled()) return LineEnd::CtrlZ;
      continue;
    }
    std::uint8_t ender = log_.data()[stop];
    log_.moveTo(stop + 1);
    if (ender == kLf) return LineEnd::Lf;
    if (ensureBytes(beforeFill) && log_.data()[log_.position()] == kLf) {
      log_.moveTo(log_.position() + 1);
      return LineEnd::CrLf;
    }
    return LineEnd::Cr;
  }
  return LineEnd::EndOfFile;
}

// The next byte of the text is b: it is taken.
bool LogLineReader::takeByte(std::uint8_t b) {
  if (!ensureBytes() || log_.position() == state_.textEnd) return false;
  if (log_.data()[log_.position()] != b) return false;
  log_.moveTo(log_.position() + 1);
  return true;
}

void LogLineReader::seek(std::uint64_t offset) {
  check(context_.console, site::kTextSeek, log_.name(), log_.seek(context_.files, offset));
  state_ = {};
}

// Passes the Ctrl-Z that ended the line read last (when it is still ahead)
// and the CR LF, CR or LF right after it: they are one line end. A Ctrl-Z
// that was the log's last byte leaves nothing to read.
[[gnu::noinline]] void LogLineReader::passCtrlZEnd() {
  if (state_.ctrlZ == CtrlZEnd::CtrlZNext) {
    log_.moveTo(log_.position() + 1);
    // The text of this fill now runs on to its next Ctrl-Z.
    state_.textEnd = textscan::findByte(log_.data(), log_.position(), log_.filled(), kCtrlZ);
  }
  state_.ctrlZ = CtrlZEnd::None;
  takeByte(kCr);
  takeByte(kLf);
}

// A line read up to a Ctrl-Z. The Ctrl-Z is left where it is until the
// next read or end test: the line's extent ends before it. A read that
// starts at a Ctrl-Z that is the log's last byte is a read at the end.
LineEnd LogLineReader::endAtCtrlZ(bool empty) {
  if (!empty || log_.position() + 1 < log_.filled()) {
    state_.ctrlZ = CtrlZEnd::CtrlZNext;
    return LineEnd::CtrlZ;
  }
  log_.moveTo(log_.position() + 1);
  if (!ensureBytes()) return LineEnd::EndOfFile;
  state_.ctrlZ = CtrlZEnd::LineBreakNext;
  return LineEnd::CtrlZ;
}

// An empty line, ended by the Ctrl-Z the end test took.
LineEnd LogLineReader::readCtrlZLineTaken(LineBuffer& line) {
  checkBreak(context_.console);
  state_.ctrlZLineTaken = false;
  state_.ctrlZ = CtrlZEnd::LineBreakNext;
  state_.lineStart = log_.offsetOf(log_.position());
  state_.lineHeadCrc = 0;
  line.length = 0;
  return LineEnd::CtrlZ;
}

LineEnd LogLineReader::readLine(LineBuffer& line) {
  passPendingEnd();
  if (state_.ctrlZLineTaken) [[unlikely]]
    return readCtrlZLineTaken(line);
  std::size_t kept = 0;
  state_.lineStart = log_.offsetOf(log_.position());
  state_.lineHeadCrc = 0;
  std::size_t from = log_.position();  // where the line's bytes in this fill start
  LineEnd ended = scanLine(
      [&](const char* bytes, std::size_t length) {
        std::size_t room = kLineCapacity - kept;
        if (length > room) length = room;
        std::memcpy(line.chars.data() + kept, bytes, length);
        kept += length;
      },
      [&] {
        state_.lineHeadCrc = crc32(bytesOf(log_, from, log_.filled()), state_.lineHeadCrc);
        from = 0;
      });
  line.length = static_cast<std::uint8_t>(kept);
  if (ended == LineEnd::CtrlZ) [[unlikely]]
    return endAtCtrlZ(kept == 0);
  return ended;
}

void LogLineReader::markLastLine() {
  std::uint64_t fillOffset = log_.fillOffset();
  state_.markStart = state_.lineStart;
  state_.markEnd = log_.offsetOf(log_.position());
  state_.markCrc = state_.lineHeadCrc;
  state_.markFrom =
      state_.lineStart > fillOffset ? static_cast<std::size_t>(state_.lineStart - fillOffset) : 0;
  state_.markTo = log_.position();
  state_.markInBuffer = true;
}

LineExtent LogLineReader::markedLineExtent() {
  settleMark();
  return {state_.markEnd, state_.markEnd - state_.markStart, state_.markCrc};
}

// Takes the line's bytes raw, as far as they agree in length with the
// extent; a Ctrl-Z among them (where no line of the text reaches) is
// another line. shorter: the log ended first.
bool LogLineReader::matchLine(const LineExtent& extent, bool& shorter) {
  std::uint64_t left = extent.length;
  std::uint32_t crc = 0;
  while (left > 0) {
    if (!ensureBytes()) {
      shorter = true;
      return false;
    }
    std::size_t at = log_.position();
    std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(left, log_.filled() - at));
    if (at + run > state_.textEnd) return false;
    crc = crc32(bytesOf(log_, at, at + run), crc);
    log_.moveTo(at + run);
    left -= run;
  }
  return crc == extent.crc;
}

PointFound LogLineReader::resumeAfter(const LineExtent& extent) {
  if (extent.length == 0 || extent.length > extent.end) return PointFound::OtherBytes;
  seek(extent.end - extent.length);
  bool shorter = false;
  if (!matchLine(extent, shorter)) {
    seek(0);
    return shorter ? PointFound::Shorter : PointFound::OtherBytes;
  }
  std::uint8_t last = log_.data()[log_.position() - 1];
  if (last == kCr) {
    takeByte(kLf);
  } else if (last != kLf) {
    // Ended by a Ctrl-Z: still there (the node may have written on after
    // it), or written over by the node's line end.
    if (ensureBytes() && log_.position() == state_.textEnd) {
      state_.ctrlZ = CtrlZEnd::CtrlZNext;
    }
    passCtrlZEnd();
  }
  return PointFound::Held;
}

bool LogLineReader::atEnd() {
  passPendingEnd();
  if (state_.ctrlZLineTaken) return false;
  if (!ensureBytes()) return true;
  if (log_.position() != state_.textEnd) return false;
  // The next line starts with a Ctrl-Z: the end of the log only when it is
  // the log's last byte, which may take the next fill to see.
  if (log_.position() + 1 < log_.filled()) return false;
  log_.moveTo(log_.position() + 1);
  if (!ensureBytes()) return true;
  state_.ctrlZLineTaken = true;
  return false;
}

void LogLineReader::rewind() {
  closeText(context_, log_);
  HostStatus status = log_.open(context_.files, kBoardTextShareMode);
  check(context_.console, site::kTextReopen, log_.name(), status);
  state_ = {};
}

}  // namespace dtw
