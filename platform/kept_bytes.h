// The bytes of a file a dry run keeps in memory: held in chunks that are
// never moved, so that a file growing by appends (a listing of tens of
// megabytes written line by line) costs its own size and one chunk more,
// never the twice its size, and the copy, of a buffer that doubles.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dtw {

class KeptBytes {
 public:
  std::uint64_t size() const { return size_; }
  // Empty again, every chunk let go.
  void clear();
  // Writes bytes at offset; a gap between the end and offset reads as zeros.
  void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Copies what lies at offset into into; returns how many bytes that was.
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const;

 private:
  // Chunks double from 4 KiB up to 1 MiB, then stay at 1 MiB: a small file
  // is held in little more than its size, a large one in 1 MiB more at most.
  static constexpr std::size_t kFirstChunk = 4096;
  static constexpr std::size_t kLastChunk = std::size_t{1} << 20;
  static std::size_t chunkSize(std::size_t index);
  struct Place {
    std::size_t chunk;
    std::size_t at;
  };
  static Place locate(std::uint64_t offset);

  // Every byte of an allocated chunk beyond size_ is zero.
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::uint64_t size_ = 0;
};

}  // namespace dtw
