/*
 * Pins the edges of readNumber (refused text, both ends of the signed 32-bit range, hexadecimal
 * patterns) and the cut to 8 bits in readNumberLow8.
 */
#include "dos/number_reading.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

TEST(NumberReading, Table) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"12", 12},
      {"  12", 12},
      {"+12", 12},
      {"-12", -12},
      {"12a", 0},
      {"12 ", 0},
      {"", 0},
      {"-", 0},
      {"$1F", 31},
      {"$1f", 31},
      {"-$1F", -31},
      {"$", 0},
      {"$FFFFFFFF", -1},
      {"$100000000", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"1 2", 0},
      {"0x10", 0},
  };
  // The quotes in the message make leading and trailing blanks visible when a row fails.
  for (const Case& c : cases) EXPECT_EQ(readNumber(c.text), c.value) << "'" << c.text << "'";
}

TEST(NumberReading, CallersKeepTheLow8Bits) {
  // 300 is 0x12C, and its low byte 0x2C is 44.
  EXPECT_EQ(readNumberLow8("300"), 44);
  // -1 is 0xFFFFFFFF as 32 unsigned bits, so the low byte is 255.
  EXPECT_EQ(readNumberLow8("-1"), 255);
  EXPECT_EQ(readNumberLow8("257"), 1);
  EXPECT_EQ(readNumberLow8("$C8"), 200);
}

}  // namespace
}  // namespace dtw
