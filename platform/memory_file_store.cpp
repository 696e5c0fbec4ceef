/*
 * Changes files held in memory and keeps their identities in step: write, truncate and
 * replaceBytes all end in changed, which sets the size and a new modification time.
 */
#include "platform/memory_file_store.h"

#include <algorithm>

namespace dtw {

std::shared_ptr<StoredFile> MemoryFileStore::makeFile() {
  return makeFile(FileIdentity{device_, nextInode_++, 0, 0, 1, true, false});
}

std::shared_ptr<StoredFile> MemoryFileStore::makeFile(const FileIdentity& identity) {
  auto file = std::make_shared<StoredFile>();
  file->identity = identity;
  // No bytes are held yet, whatever size the given identity had.
  file->identity.size = 0;
  return file;
}

std::size_t MemoryFileStore::read(OpenStoredFile& open, std::span<std::uint8_t> into) {
  std::size_t count = readAt(open, open.position, into);
  open.position += count;
  return count;
}

void MemoryFileStore::write(OpenStoredFile& open, std::span<const std::uint8_t> bytes) {
  open.file->bytes.write(open.position, bytes);
  open.position += bytes.size();
  changed(*open.file);
}

void MemoryFileStore::truncate(StoredFile& file) {
  // Open positions stay where they were, so a later write at one leaves zeros before it.
  file.bytes.clear();
  changed(file);
}

void MemoryFileStore::replaceBytes(StoredFile& file, std::span<const std::uint8_t> bytes) {
  file.bytes.clear();
  file.bytes.write(0, bytes);
  changed(file);
}

void MemoryFileStore::changed(StoredFile& file) {
  file.identity.size = file.bytes.size();
  // Later than both the store's clock and the file's own time: 5 and 9 give 10.
  clock_ = std::max(clock_, file.identity.modifiedNanos) + 1;
  file.identity.modifiedNanos = clock_;
}

}  // namespace dtw
