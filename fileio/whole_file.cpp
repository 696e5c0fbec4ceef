/*
 * Reads a file into a vector sized from its handle, closing it before the bytes are returned.
 */
#include "fileio/whole_file.h"

#include "failure/checked_operation.h"

namespace dtw {

std::optional<std::vector<std::uint8_t>> readWholeFile(StageContext& context, std::string_view name,
                                                       std::uint8_t dosMode,
                                                       const WholeReadSites& sites) {
  OpenResult opened = context.files.openFile(name, dosMode);
  // Tested before the check, which would stop the run for a missing file.
  if (opened.status.code == dos::kFileNotFound) return std::nullopt;
  check(context.console, sites.open, name, opened.status);
  SizeResult size = context.files.fileSize(opened.handle);
  check(context.console, sites.size, name, size.status);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.size));
  ReadResult read = context.files.readFile(opened.handle, bytes);
  check(context.console, sites.read, name, read.status);
  // Drops the unread tail: with a size of 100 and 60 bytes read, 60 remain.
  bytes.resize(read.count);
  check(context.console, sites.close, name, context.files.closeFile(opened.handle));
  return bytes;
}

}  // namespace dtw
