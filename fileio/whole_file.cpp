#include "fileio/whole_file.h"

#include "failure/checked_operation.h"

namespace dtw {

std::optional<std::vector<std::uint8_t>> readWholeFile(Platform& host, Console& console,
                                                       std::string_view name, std::uint8_t dosMode,
                                                       const WholeReadSites& sites) {
  OpenResult opened = host.openFile(name, dosMode);
  if (opened.status.code == dos::kFileNotFound) return std::nullopt;
  check(console, sites.open, name, opened.status);
  SizeResult size = host.fileSize(opened.handle);
  check(console, sites.size, name, size.status);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.size));
  ReadResult read = host.readFile(opened.handle, bytes);
  check(console, sites.read, name, read.status);
  bytes.resize(read.count);
  check(console, sites.close, name, host.closeFile(opened.handle));
  return bytes;
}

}  // namespace dtw
