// The DOS open-mode byte a file is opened with: bits 0-2 the access (0 read,
// 1 write, 2 read/write), bits 4-6 the sharing (0 compatibility, 1 deny all,
// 2 deny write, 3 deny read, 4 deny none), bit 7 not inherited by child
// processes.
#pragma once

#include <cstdint>

namespace dtw {

inline constexpr std::uint8_t kAccessRead = 0;
inline constexpr std::uint8_t kAccessReadWrite = 2;
inline constexpr std::uint8_t kAccessBits = 7;
inline constexpr std::uint8_t kSharingCompatibility = 0;
inline constexpr std::uint8_t kSharingDenyNone = 4;

inline constexpr std::uint8_t openMode(std::uint8_t access, std::uint8_t sharing,
                                       std::uint8_t inheritance) {
  return static_cast<std::uint8_t>(access + 16 * sharing + 128 * inheritance);
}

// The same mode with read access, whatever its access bits said.
inline constexpr std::uint8_t readAccessOf(std::uint8_t mode) {
  return static_cast<std::uint8_t>(mode & ~kAccessBits);
}

// The program's own record files (DW-FILE.DAT, DW-LAST.DAT) are opened read
// and write in compatibility mode: no node of the board opens them.
inline constexpr std::uint8_t kRecordFileMode =
    openMode(kAccessReadWrite, kSharingCompatibility, 0);
static_assert(kRecordFileMode == 0x02);

// Logs and listings, which the nodes keep open and append to, are opened
// deny none, so that neither side ever refuses the other (the shared open
// then reads them with read access: 0x40).
inline constexpr std::uint8_t kBoardTextShareMode = openMode(kAccessReadWrite, kSharingDenyNone, 0);
static_assert(kBoardTextShareMode == 0x42);

}  // namespace dtw
