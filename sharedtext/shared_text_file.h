// A text file opened for reading with a DOS sharing mode, so that the board's
// nodes, which keep their logs and listings open, and this program never
// refuse each other. The file owns its handle, its read buffer and where the
// reading stands in it; the grammar on top (what ends a line, what a Ctrl-Z
// means) is its reader's: log_line_reader.h for the node logs,
// listing_line_reader.h for the listings.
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

class SharedTextFile {
 public:
  // Bound to a name, closed, with its built-in buffer; touches no file.
  explicit SharedTextFile(std::string_view name) : name_(name) {}
  SharedTextFile(const SharedTextFile&) = delete;
  SharedTextFile& operator=(const SharedTextFile&) = delete;

  const std::string& name() const { return name_; }
  FileHandle handle() const { return handle_; }

  // Opens for reading with the access bits cleared from shareMode (a DOS
  // open-mode byte, dos/open_mode.h): with 0x42 the open-mode byte is 0x40,
  // read access, deny none. A failure leaves the file closed and is the
  // caller's to test. An open forgets what was buffered.
  HostStatus open(HostFiles& host, std::uint8_t shareMode);
  HostStatus close(HostFiles& host);
  // Hands the file the caller's read buffer in place of the built-in one
  // (the run's is kReadBufferSize bytes; lines read the same from one of
  // any size from a byte up); done after the open, before the first read.
  void useReadBuffer(std::span<std::uint8_t> buffer);
  // Moves the next read to `offset` in the file, forgetting the buffered
  // text (the end is not met either). A failure leaves the buffer as it was.
  HostStatus seek(HostFiles& host, std::uint64_t offset);
  // Refills the buffer from the file; at the end the fill is 0, and the end
  // is met: the file is read as it stood then, up to the next open. A node
  // may be appending to it; what it adds later is left whole for the next
  // run, never taken from the middle of a line.
  HostStatus refill(HostFiles& host);

  // The bytes of the last fill; valid until the next fill.
  const std::uint8_t* data() const { return buffer_.data(); }
  std::size_t filled() const { return fill_; }
  // The next byte to take, in [0, filled()].
  std::size_t position() const { return position_; }
  void moveTo(std::size_t position) { position_ = position; }
  bool hasBytes() const { return position_ < fill_; }
  bool endMet() const { return endMet_; }
  // Where data()[0] lies in the file.
  std::uint64_t fillOffset() const { return fillOffset_; }
  std::uint64_t offsetOf(std::size_t position) const { return fillOffset_ + position; }

 private:
  void forgetBufferedText();

  FileHandle handle_ = kNoHandle;
  std::string name_;  // kept whole: a host path can be longer than a DOS one
  std::array<std::uint8_t, kBuiltInBufferSize> builtInBuffer_{};
  std::span<std::uint8_t> buffer_{builtInBuffer_};
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  std::uint64_t fillOffset_ = 0;
  bool endMet_ = false;
};

}  // namespace dtw
