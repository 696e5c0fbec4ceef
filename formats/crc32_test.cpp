#include "formats/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dtw {
namespace {

TEST(Crc32, KnownValues) {
  const std::string text = "123456789";
  EXPECT_EQ(crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

// The CRC folds eight bytes at a time and the rest one by one: every length
// and start around those steps, and bytes checked in pieces, must give what
// the plain bit-at-a-time definition gives.
TEST(Crc32, MatchesTheBitwiseDefinitionAtEveryLengthAndStart) {
  auto bitwise = [](std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
      c ^= byte;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::vector<std::uint8_t> bytes(80);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : bytes)
    byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
      std::span<const std::uint8_t> piece = std::span(bytes).subspan(start, length);
      ASSERT_EQ(crc32(piece), bitwise(piece)) << start << " " << length;
      std::size_t cut = length / 3;
      ASSERT_EQ(crc32(piece.subspan(cut), crc32(piece.first(cut))), bitwise(piece))
          << start << " " << length;
    }
  }
}

}  // namespace
}  // namespace dtw
