// A platform's files as the dry run's report reads them: in pieces, and
// never failing the report (a file that cannot be opened reads as empty,
// a read that fails as the end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "run/visible_lines.h"

namespace dtw {

// A file of the platform's open for reading from its start, closed with
// this; one that cannot be opened reads as empty, and a read that fails
// as the end.
class FileReader {
 public:
  FileReader(Platform& platform, std::string_view name);
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();
  bool there() const { return handle_ != kNoHandle; }
  std::size_t read(std::span<std::uint8_t> into);

 private:
  Platform& platform_;
  FileHandle handle_ = kNoHandle;
};

// A file's bytes as the platform has them; nothing when it cannot be read.
// For small files alone (the bulletin): the others are read in pieces.
std::optional<std::string> readWhole(Platform& platform, std::string_view name);

// A file of the platform's as a text a diff reads in pieces, opened again
// for each pass; the platform must outlive it.
OpenText textOf(Platform& platform, std::string name);

}  // namespace dtw
