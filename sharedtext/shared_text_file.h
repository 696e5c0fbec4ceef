// A text file opened for reading with a DOS sharing mode, so that the board's
// nodes, which keep their logs and listings open, and this program never
// refuse each other. The driver does the open, the filling of the read
// buffer and the close; the line reading on top is text_reader.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fileio/buffers.h"
#include "platform/platform.h"

namespace dtw {

inline constexpr std::size_t kBuiltInBufferSize = 128;

// Where the log reading stands in a line end begun by a Ctrl-Z: none
// pending; the Ctrl-Z itself still to pass (it is the next byte); or the
// Ctrl-Z passed, and the CR LF, CR or LF that may follow it, part of the
// same line end, still to pass.
enum class CtrlZEnd : std::uint8_t { None, CtrlZNext, LineBreakNext };

struct SharedTextFile {
  FileHandle handle = kNoHandle;
  std::string name;  // kept whole: a host path can be longer than a DOS one
  std::array<std::uint8_t, kBuiltInBufferSize> builtInBuffer{};
  std::span<std::uint8_t> buffer;
  std::size_t fill = 0;      // bytes in the buffer
  std::size_t position = 0;  // next byte to take
  // Kept by the line reading for each fill: the text in the buffer ends at
  // textEnd (its first Ctrl-Z that no log line end has passed, or the
  // fill); for the listing lines, no LF lies in [position, nextLf)
  // (nextLf <= textEnd).
  std::size_t textEnd = 0;
  std::size_t nextLf = 0;
  // Where buffer[0] lies in the file.
  std::uint64_t fillOffset = 0;
  // Kept by the log line reading for the line read last: where it starts
  // in the file, and the CRC-32 of its bytes that earlier fills held.
  std::uint64_t lineStart = 0;
  std::uint32_t lineHeadCrc = 0;
  // A line marked by the line reading (markLastLine): its extent in the
  // file, and its CRC-32 so far. While markInBuffer, its last bytes
  // [markFrom, markTo) of the buffer are not in markCrc yet.
  std::uint64_t markStart = 0;
  std::uint64_t markEnd = 0;
  std::uint32_t markCrc = 0;
  std::size_t markFrom = 0;
  std::size_t markTo = 0;
  bool markInBuffer = false;
  // Kept by the log line reading, where a Ctrl-Z ends a line and the CR
  // LF, CR or LF right after it belongs to that line end: the line read
  // last ended at a Ctrl-Z still to be passed (CtrlZNext: it is the next
  // byte; LineBreakNext: it was taken, what may follow it is not yet).
  // ctrlZLineTaken: the next line is an empty one whose Ctrl-Z was taken
  // already, to see that it was not the log's last byte.
  CtrlZEnd ctrlZEnd = CtrlZEnd::None;
  bool ctrlZLineTaken = false;
  // A fill met the physical end: the file is read as it stood then, up to
  // the next open. A node may be appending to it; what it adds later is
  // left whole for the next run, never taken from the middle of a line.
  bool endMet = false;
};

// Binds the file to a name, closed, with its built-in buffer; touches no
// file.
void assignShared(SharedTextFile& file, std::string_view name);
// Hands the file the caller's read buffer in place of the built-in one
// (the run's is kReadBufferSize bytes; lines read the same from one of any
// size from a byte up); done after the open, before the first read.
void useReadBuffer(SharedTextFile& file, std::span<std::uint8_t> buffer);

// Opens for reading with the access bits cleared from shareMode (a DOS
// open-mode byte, dos/open_mode.h): with 0x42 the open-mode byte is 0x40,
// read access, deny none. A failure leaves the file closed and is the
// caller's to test.
HostStatus openShared(Platform& host, SharedTextFile& file, std::uint8_t shareMode);
// Moves the next read to `offset` in the file, forgetting the buffered
// text (the end is not met either). A failure leaves the buffer as it was.
HostStatus seekShared(Platform& host, SharedTextFile& file, std::uint64_t offset);
// Refills the buffer from the file; at the end the fill is 0.
HostStatus fillShared(Platform& host, SharedTextFile& file);
HostStatus closeShared(Platform& host, SharedTextFile& file);

}  // namespace dtw
