/*
 * Stores a file's bytes in chunks whose size follows from their index alone. write and read both
 * turn an offset into a chunk and a place in it through locate, then go on from the start of each
 * following chunk. size_, not the chunks, decides where the file ends.
 */
#include "platform/kept_bytes.h"

#include <algorithm>
#include <cstring>

namespace dtw {

std::size_t KeptBytes::chunkSize(std::size_t index) {
  std::size_t size = kFirstChunk;
  for (std::size_t i = 0; i < index && size < kLastChunk; ++i) size *= 2;
  return size;
}

// Takes off the doubling chunks one by one, then divides: 12300 - 4096 - 8192 = 12 gives chunk 2,
// place 12.
KeptBytes::Place KeptBytes::locate(std::uint64_t offset) {
  std::size_t index = 0;
  for (std::size_t size = kFirstChunk; size < kLastChunk; size *= 2, ++index) {
    if (offset < size) return {index, static_cast<std::size_t>(offset)};
    offset -= size;
  }
  return {index + static_cast<std::size_t>(offset / kLastChunk),
          static_cast<std::size_t>(offset % kLastChunk)};
}

void KeptBytes::clear() {
  chunks_.clear();
  size_ = 0;
}

void KeptBytes::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Only the size may grow; no chunk is allocated, which is why read has to cope with missing
  // ones.
  if (bytes.empty()) {
    size_ = std::max(size_, offset);
    return;
  }
  Place place = locate(offset);
  std::size_t done = 0;
  while (done < bytes.size()) {
    while (chunks_.size() <= place.chunk) {
      // Zeroed, so that a gap left by a write beyond the end reads as zeros.
      chunks_.push_back(std::make_unique<std::uint8_t[]>(chunkSize(chunks_.size())));
    }
    std::size_t room = chunkSize(place.chunk) - place.at;
    std::size_t count = std::min(room, bytes.size() - done);
    std::memcpy(chunks_[place.chunk].get() + place.at, bytes.data() + done, count);
    done += count;
    place = {place.chunk + 1, 0};
  }
  size_ = std::max(size_, offset + bytes.size());
}

std::size_t KeptBytes::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
  // Also keeps size_ - offset below from wrapping around.
  if (offset >= size_) return 0;
  std::size_t total =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset));
  Place place = locate(offset);
  std::size_t done = 0;
  while (done < total) {
    std::size_t count = std::min(chunkSize(place.chunk) - place.at, total - done);
    if (place.chunk < chunks_.size()) {
      std::memcpy(into.data() + done, chunks_[place.chunk].get() + place.at, count);
    } else {
      std::memset(into.data() + done, 0, count);  // a gap never written to
    }
    done += count;
    place = {place.chunk + 1, 0};
  }
  return total;
}

}  // namespace dtw
