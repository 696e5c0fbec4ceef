#include "formats/marker_file.h"

#include <gtest/gtest.h>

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

TEST(MarkerFile, NodeRecordsFollowOneAnother) {
  EXPECT_EQ(markerOffset(0), 0u);
  EXPECT_EQ(markerOffset(9), 9u * 256);
  EXPECT_EQ(kMarkerFileSize, 2560u);
}

}  // namespace
}  // namespace dtw
