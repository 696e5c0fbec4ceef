// The one-shot DOS open mode of the next shared open. The driver's open
// (a failing one too), read and close put it back to the default, so a
// caller sets it right before the open that is to use it. Record files are
// opened in this mode too, which is why it must be back at the default by
// the time they are.
#pragma once

#include <cstdint>

namespace dtw {

// Bits 0-2 access (0 read, 1 write, 2 read/write), bits 4-6 sharing
// (0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none),
// bit 7 not inherited by child processes.
inline constexpr std::uint8_t kDefaultShareMode = 2;
inline std::uint8_t ShareMode = kDefaultShareMode;

inline constexpr std::uint8_t kAccessReadWrite = 2;
inline constexpr std::uint8_t kSharingDenyNone = 4;

inline void setShareMode(std::uint8_t access, std::uint8_t sharing, std::uint8_t inheritance) {
  ShareMode = static_cast<std::uint8_t>(access + 16 * sharing + 128 * inheritance);
}

}  // namespace dtw
