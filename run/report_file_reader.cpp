/*
 * Reads a platform's files for the report, either whole into one string or piece by piece through
 * a reader that holds the handle open between calls.
 */
#include "run/report_file_reader.h"

#include <memory>
#include <vector>

namespace dtw {

FileReader::FileReader(Platform& platform, std::string_view name) : platform_(platform) {
  OpenResult opened = platform.openFile(name, 0);
  if (opened.status.ok()) handle_ = opened.handle;
}

FileReader::~FileReader() {
  if (handle_ != kNoHandle) platform_.closeFile(handle_);
}

std::size_t FileReader::read(std::span<std::uint8_t> into) {
  if (handle_ == kNoHandle) return 0;
  ReadResult got = platform_.readFile(handle_, into);
  if (!got.status.ok()) return 0;
  return got.count;
}

std::optional<std::string> readWhole(Platform& platform, std::string_view name) {
  OpenResult opened = platform.openFile(name, 0);
  if (!opened.status.ok()) return std::nullopt;
  std::string bytes;
  std::vector<std::uint8_t> chunk(65536);
  bool ok = true;
  for (;;) {
    ReadResult read = platform.readFile(opened.handle, chunk);
    if (!read.status.ok()) {
      ok = false;
      break;
    }
    bytes.append(reinterpret_cast<const char*>(chunk.data()), read.count);
    // A short read is taken as the end: 70000 bytes come as 65536 and then 4464, while exactly
    // 65536 need a second read that returns 0.
    if (read.count < chunk.size()) break;
  }
  platform.closeFile(opened.handle);
  if (!ok) return std::nullopt;
  return bytes;
}

OpenText textOf(Platform& platform, std::string name) {
  return [&platform, name]() -> ReadText {
    // FileReader cannot be copied, so copies of the returned lambda share one, with one read
    // position; the file closes when the last copy goes.
    auto file = std::make_shared<FileReader>(platform, name);
    return [file](std::span<char> into) {
      return file->read({reinterpret_cast<std::uint8_t*>(into.data()), into.size()});
    };
  };
}

}  // namespace dtw
