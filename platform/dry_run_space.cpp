/*
 * Books the disk blocks that a run's files would take on the host's volumes. volumeOf has to come
 * before resize, which checks each change of size against the figures stored under that volume's
 * key.
 */
#include "platform/dry_run_space.h"

namespace dtw {

std::optional<std::uint64_t> DrySpace::volumeOf(HostFiles& host, std::string_view dosName) {
  FreeSpace space = host.freeSpaceAt(dosName);
  if (!space.status.ok()) return std::nullopt;
  // The first answer stands: what the run would have written since is
  // booked here, not on the host's disk.
  auto [at, added] = volumes_.try_emplace(space.volume);
  if (added) {
    at->second.freeBytes = space.bytes;
    // At least 1, since blocks() divides by it.
    at->second.blockSize = space.blockSize == 0 ? 1 : space.blockSize;
    at->second.full = std::move(space.full);
    at->second.largestFile = space.largestFile;
    at->second.tooLarge = std::move(space.tooLarge);
  }
  return space.volume;
}

HostStatus DrySpace::resize(std::optional<std::uint64_t> volume, std::uint64_t from,
                            std::uint64_t to, const std::string& path) {
  if (!volume) return {};
  auto at = volumes_.find(*volume);
  if (at == volumes_.end()) return {};
  Volume& disk = at->second;
  // Rounds up to whole blocks: with blocks of 4096, growth from 100 to 5000 books 8192 - 4096 =
  // 4096 bytes.
  auto blocks = [&](std::uint64_t size) {
    return static_cast<std::int64_t>((size + disk.blockSize - 1) / disk.blockSize * disk.blockSize);
  };
  if (to > from && to > disk.largestFile) {
    HostStatus tooLarge = disk.tooLarge;
    tooLarge.hostPath = path;
    return tooLarge;
  }
  std::int64_t change = blocks(to) - blocks(from);
  std::int64_t after = disk.used + change;
  // used falls below zero when more is given back than was taken, so the sign is tested before the
  // unsigned comparison.
  if (change > 0 && after > 0 && static_cast<std::uint64_t>(after) > disk.freeBytes) {
    HostStatus full = disk.full;
    full.hostPath = path;
    return full;
  }
  disk.used = after;
  return {};
}

}  // namespace dtw
