/*
 * Opens, seeks, fills and closes a text file through the platform, handing failures back as a
 * status. Apart from a failed open, which clears the handle, the file's state changes only once
 * the host call has succeeded. A name is assigned first, then the file is opened, and a caller's
 * buffer is set before any reading.
 */
#include "sharedtext/shared_text_file.h"

#include "dos/open_mode.h"

namespace dtw {
namespace {

// Nothing read is left in the buffer, and the end is not met yet.
void forgetBufferedText(SharedTextFile& file) {
  file.fill = 0;
  file.position = 0;
  file.textEnd = 0;
  file.nextLf = 0;
  file.endMet = false;
  file.fillOffset = 0;
  file.lineStart = 0;
  file.lineHeadCrc = 0;
  file.markStart = 0;
  file.markEnd = 0;
  file.markCrc = 0;
  file.markInBuffer = false;
  file.ctrlZEnd = CtrlZEnd::None;
  file.ctrlZLineTaken = false;
}

}  // namespace

void assignShared(SharedTextFile& file, std::string_view name) {
  file.handle = kNoHandle;
  // The span points into this same struct, so a copied file would still fill the first one's
  // array.
  file.buffer = file.builtInBuffer;
  forgetBufferedText(file);
  file.name.assign(name);
}

void useReadBuffer(SharedTextFile& file, std::span<std::uint8_t> buffer) {
  file.buffer = buffer;
  forgetBufferedText(file);
}

HostStatus openShared(Platform& host, SharedTextFile& file, std::uint8_t shareMode) {
  OpenResult opened = host.openFile(file.name, readAccessOf(shareMode));
  if (!opened.status.ok()) {
    file.handle = kNoHandle;
    return opened.status;
  }
  file.handle = opened.handle;
  forgetBufferedText(file);
  return {};
}

HostStatus seekShared(Platform& host, SharedTextFile& file, std::uint64_t offset) {
  HostStatus sought = host.seekFile(file.handle, offset);
  if (!sought.ok()) return sought;
  forgetBufferedText(file);
  // Comes after the forgetting, which sets it to 0.
  file.fillOffset = offset;
  return {};
}

HostStatus fillShared(Platform& host, SharedTextFile& file) {
  ReadResult read = host.readFile(file.handle, file.buffer);
  if (!read.status.ok()) return read.status;
  // Adds the old fill before it is replaced: after fills of 128 and 40 bytes, the next starts at
  // 168.
  file.fillOffset += file.fill;
  file.fill = read.count;
  file.position = 0;
  file.textEnd = 0;
  file.nextLf = 0;
  return {};
}

HostStatus closeShared(Platform& host, SharedTextFile& file) {
  HostStatus closed = host.closeFile(file.handle);
  if (!closed.ok()) return closed;
  file.handle = kNoHandle;
  return {};
}

}  // namespace dtw
