#include "formats/store_file.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

TEST(StoreFile, ARecordsFieldsStandWhereTheFileHasThem) {
  DownloadRecord record = makeDownloadRecord("TWO.ZIP", 0x1234, 7);
  EXPECT_EQ(record,
            (DownloadRecord{7, 'T', 'W', 'O', '.', 'Z', 'I', 'P', 0, 0, 0, 0, 0, 0x34, 0x12, 7}));
  EXPECT_EQ(recordName(record), "TWO.ZIP");
  EXPECT_EQ(recordDownloads(record), 0x1234);

  setRecordDownloads(record, -2);  // a signed count: a damaged one reads as it is
  EXPECT_EQ(record[13], 0xFE);
  EXPECT_EQ(record[14], 0xFF);
  EXPECT_EQ(recordDownloads(record), -2);
  EXPECT_EQ(recordName(record), "TWO.ZIP");
}

TEST(StoreFile, NamesAreCutToTwelveAndADamagedLengthReadsAsTwelve) {
  DownloadRecord record = makeDownloadRecord("ABCDEFGHIJKLMNOP", kMaxDownloads, 1);
  EXPECT_EQ(record[0], 12);
  EXPECT_EQ(recordName(record), "ABCDEFGHIJKL");
  EXPECT_EQ(recordDownloads(record), 32767);  // the name did not run into the count
  record[0] = 0xFF;
  EXPECT_EQ(recordName(record), "ABCDEFGHIJKL");
  EXPECT_EQ(recordName(makeDownloadRecord("", 0, 0)), "");
}

}  // namespace
}  // namespace dtw
