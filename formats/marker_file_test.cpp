#include "formats/marker_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dtw {
namespace {

TEST(MarkerFile, ARecordHoldsItsMarkerAndZerosBeyondIt) {
  MarkerRecord record = makeMarkerRecord("03/02/2027 21:41:55");
  EXPECT_EQ(record[0], 19);
  EXPECT_EQ(record[1], '0');
  EXPECT_EQ(markerText(record), "03/02/2027 21:41:55");
  for (std::size_t i = 20; i < kMarkerRecordSize; ++i) ASSERT_EQ(record[i], 0) << i;

  EXPECT_EQ(makeMarkerRecord(""), MarkerRecord{});
  const std::string longest(300, 'x');
  EXPECT_EQ(markerText(makeMarkerRecord(longest)), longest.substr(0, 255));
}

// Whatever the length byte says is the marker: every byte of a record is
// the marker's field, so no length is damaged.
TEST(MarkerFile, TheLengthByteAloneSaysHowLongTheMarkerIs) {
  MarkerRecord record{};
  record.fill('7');
  record[0] = 3;
  EXPECT_EQ(markerText(record), "777");
  record[0] = 255;
  EXPECT_EQ(markerText(record).size(), 255u);
}

// A point is kept only where the record can hold it whole: a marker that
// reaches its place, or a line longer than its 4-byte length, leaves the
// record with its marker alone.
TEST(MarkerFile, APointIsKeptOnlyWhereTheRecordHoldsItWhole) {
  struct Case {
    std::size_t markerLength;
    LineExtent point;
    bool kept;
  };
  const Case cases[] = {
      {19, {4096, 40, 0xCAFEF00Du}, true},
      {19, {std::uint64_t{1} << 40, UINT32_MAX, 7}, true},
      {19, {std::uint64_t{1} << 40, std::uint64_t{UINT32_MAX} + 1, 7}, false},
      {kPointStart - kMarkerChars, {4096, 40, 1}, true},
      {kPointStart - kMarkerChars + 1, {4096, 40, 1}, false},
  };
  for (const Case& c : cases) {
    const std::string marker(c.markerLength, '5');
    MarkerRecord record = makeMarkerRecord(marker, c.point);
    EXPECT_EQ(markerText(record), marker) << c.markerLength;
    EXPECT_FALSE(pointDamaged(record)) << c.markerLength;
    EXPECT_EQ(resumePointOf(record), c.kept ? std::optional(c.point) : std::nullopt)
        << c.markerLength << " " << c.point.length;
    if (!c.kept) {
      EXPECT_EQ(record, makeMarkerRecord(marker)) << c.point.length;
    }
  }
}

TEST(MarkerFile, NodeRecordsFollowOneAnother) {
  EXPECT_EQ(markerOffset(0), 0u);
  EXPECT_EQ(markerOffset(9), 9u * 256);
  EXPECT_EQ(kMarkerFileSize, 2560u);
}

}  // namespace
}  // namespace dtw
