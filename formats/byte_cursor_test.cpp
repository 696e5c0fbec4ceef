#include "formats/byte_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

namespace dtw {
namespace {

TEST(ByteCursor, FieldsAreLittleEndianAndReadBackAsWritten) {
  std::array<std::uint8_t, 12> bytes{};
  ByteWriter writer{bytes};
  writeU8(writer, 0xAB);
  writeU16(writer, 0x1234);
  writeU32(writer, 0xDEADBEEF);
  writeShortString(writer, "HI", 4);
  EXPECT_FALSE(writer.failed);
  EXPECT_EQ(writer.at, 12u);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 12>{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 2, 'H',
                                                 'I', 0, 0}));

  ByteReader reader{bytes};
  EXPECT_EQ(readU8(reader), 0xAB);
  EXPECT_EQ(readU16(reader), 0x1234);
  EXPECT_EQ(readU32(reader), 0xDEADBEEFu);
  EXPECT_EQ(readShortString(reader, 4), "HI");
  EXPECT_EQ(remaining(reader), 0u);
  EXPECT_FALSE(reader.failed);
}

// A field that does not fit is not read or written, and nothing after it
// is either: one test of `failed` at the end covers every field.
TEST(ByteCursor, AFieldBeyondTheEndFailsTheCursor) {
  const std::array<std::uint8_t, 3> bytes{1, 2, 3};
  ByteReader reader{bytes};
  EXPECT_EQ(readU16(reader), 0x0201);
  EXPECT_EQ(readU16(reader), 0);  // one byte left
  EXPECT_TRUE(reader.failed);
  EXPECT_EQ(readU8(reader), 0);  // failed stays failed, though a byte is left
  EXPECT_TRUE(readBytes(reader, 0).empty());

  std::array<std::uint8_t, 3> out{9, 9, 9};
  ByteWriter writer{out};
  writeU32(writer, 0x01020304);
  EXPECT_TRUE(writer.failed);
  writeU8(writer, 7);
  EXPECT_EQ(out, (std::array<std::uint8_t, 3>{9, 9, 9}));

  std::array<std::uint8_t, 4> small{};
  ByteWriter shortString{small};
  writeShortString(shortString, "AB", 4);  // the length byte and 4 characters need 5
  EXPECT_TRUE(shortString.failed);
  EXPECT_EQ(small, (std::array<std::uint8_t, 4>{}));
}

// A short string's characters beyond its length are left as they were on
// writing and never read; a damaged length reads as the field's capacity.
TEST(ByteCursor, ShortStrings) {
  std::array<std::uint8_t, 5> bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ByteWriter writer{bytes};
  writeShortString(writer, "ABCDEF", 3);  // cut to the capacity
  EXPECT_EQ(writer.at, 4u);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{3, 'A', 'B', 'C', 0xEE}));
  ByteWriter again{bytes};
  writeShortString(again, "Z", 3);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{1, 'Z', 'B', 'C', 0xEE}));

  ByteReader reader{bytes};
  EXPECT_EQ(readShortString(reader, 3), "Z");
  EXPECT_EQ(reader.at, 4u);
  bytes[0] = 200;
  ByteReader damaged{bytes};
  EXPECT_EQ(readShortString(damaged, 3), "ZBC");
  ByteReader cut{std::span(bytes).first(3)};
  EXPECT_EQ(readShortString(cut, 3), "");
  EXPECT_TRUE(cut.failed);
}

}  // namespace
}  // namespace dtw
