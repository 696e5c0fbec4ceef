/*
 * Keeps one window of a file in a buffer, along with the offset of its first byte. Opening and
 * seeking empty the window, and the next refill loads it. Seek and refill test the host's status
 * before changing a field, so a failure leaves the window usable.
 */
#include "sharedtext/shared_text_file.h"

#include "dos/open_mode.h"

namespace dtw {

void SharedTextFile::forgetBufferedText() {
  fill_ = 0;
  position_ = 0;
  fillOffset_ = 0;
  endMet_ = false;
}

void SharedTextFile::useReadBuffer(std::span<std::uint8_t> buffer) {
  buffer_ = buffer;
  forgetBufferedText();
}

HostStatus SharedTextFile::open(HostFiles& host, std::uint8_t shareMode) {
  OpenResult opened = host.openFile(name_, readAccessOf(shareMode));
  if (!opened.status.ok()) {
    handle_ = kNoHandle;
    return opened.status;
  }
  handle_ = opened.handle;
  forgetBufferedText();
  return {};
}

HostStatus SharedTextFile::seek(HostFiles& host, std::uint64_t offset) {
  HostStatus sought = host.seekFile(handle_, offset);
  if (!sought.ok()) return sought;
  forgetBufferedText();
  fillOffset_ = offset;
  return {};
}

HostStatus SharedTextFile::refill(HostFiles& host) {
  ReadResult read = host.readFile(handle_, buffer_);
  if (!read.status.ok()) return read.status;
  // Runs before fill_ is replaced: after a seek to 100 fill_ is 0, so the first refill stays at
  // 100; if that read 50 bytes, the next one starts at 150.
  fillOffset_ += fill_;
  fill_ = read.count;
  position_ = 0;
  endMet_ = fill_ == 0;
  return {};
}

HostStatus SharedTextFile::close(HostFiles& host) {
  HostStatus closed = host.closeFile(handle_);
  if (!closed.ok()) return closed;
  handle_ = kNoHandle;
  return {};
}

}  // namespace dtw
