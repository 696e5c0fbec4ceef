// The space a dry run's files would take on the host's file systems, held
// against what each had free when the run first wrote there: a write that
// would not fit fails as the host's write would on a full disk. A file
// takes whole blocks; one the run cuts short, erases or renames a file over
// gives its blocks back at once, as the host does once nothing holds the
// file open.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dtw {

class DrySpace {
 public:
  // The file system dosName lies on, as the host tells it; nothing when
  // the host cannot say, and then files there are never full.
  std::optional<std::uint64_t> volumeOf(HostFiles& host, std::string_view dosName);
  // A file on volume grows or shrinks from one size to another. A growth
  // the free space does not hold is not booked and fails with the host's
  // words for a full disk, at path, and one past the largest file the
  // process may make with its words for that; anything else is a success.
  HostStatus resize(std::optional<std::uint64_t> volume, std::uint64_t from, std::uint64_t to,
                    const std::string& path);

 private:
  struct Volume {
    std::uint64_t freeBytes = 0;
    std::uint64_t blockSize = 1;
    std::int64_t used = 0;  // the blocks' bytes taken since, less those given back
    HostStatus full;
    std::uint64_t largestFile = UINT64_MAX;
    HostStatus tooLarge;
  };
  std::map<std::uint64_t, Volume> volumes_;
};

}  // namespace dtw
