#include "platform/kept_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace dtw {
namespace {

std::string readBack(const KeptBytes& bytes, std::uint64_t offset, std::size_t count) {
  std::string into(count, '?');
  std::size_t got = bytes.read(offset, {reinterpret_cast<std::uint8_t*>(into.data()), count});
  into.resize(got);
  return into;
}

void writeText(KeptBytes& bytes, std::uint64_t offset, const std::string& text) {
  bytes.write(offset, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Appends in pieces that cross the chunks' bounds (4 KiB doubling to
// 1 MiB), an overwrite across one, and a write beyond the end: read back
// at every place as one flat copy of the same writes has it.
TEST(KeptBytes, ReadsBackWhatWasWrittenAcrossItsChunks) {
  KeptBytes kept;
  std::string flat;
  std::string piece;
  for (int i = 0; i < 1000; ++i) piece += static_cast<char>('a' + i % 26);
  while (flat.size() < 3'500'000) {
    writeText(kept, flat.size(), piece);
    flat += piece;
  }
  writeText(kept, 4090, "OVERWRITE");
  flat.replace(4090, 9, "OVERWRITE");
  writeText(kept, flat.size() + 5000, "beyond");
  flat += std::string(5000, '\0') + "beyond";
  ASSERT_EQ(kept.size(), flat.size());
  for (std::uint64_t at : {0ull, 4000ull, 4095ull, 12287ull, 1048000ull, 3000000ull,
                           static_cast<unsigned long long>(flat.size() - 10)}) {
    EXPECT_EQ(readBack(kept, at, 70000), flat.substr(at, 70000)) << at;
  }
  EXPECT_EQ(readBack(kept, flat.size(), 10), "");
  kept.clear();
  EXPECT_EQ(kept.size(), 0u);
  writeText(kept, 3, "x");
  EXPECT_EQ(readBack(kept, 0, 10), std::string("\0\0\0x", 4));
}

}  // namespace
}  // namespace dtw
