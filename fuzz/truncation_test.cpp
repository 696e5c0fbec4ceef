// Whole runs over every truncation of a valid DW-FILE.DAT, DW-LAST.DAT and
// CONFER.CFG, from no byte to all of them: each length has one defined
// outcome, and the run ends with it. A store keeps its whole records (a
// partial one is warned about and later written over), a marker file stops
// the run with code 100 at the first node whose record it cuts, and the
// slots a CONFER.CFG cuts short are not in use.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "formats/confer_cfg.h"
#include "formats/crc32.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "fuzz/fuzz_targets.h"
#include "tests/support/board.h"

namespace dtw::fuzzing {
namespace {

using dtw::testing::Board;
using dtw::testing::conferenceFile;
using dtw::testing::markerFile;
using dtw::testing::stamp;
using dtw::testing::storeFile;
using dtw::testing::TestSlot;

// A node log's line, ended.
std::string downloadLine(int second, const std::string& name, int conference) {
  return dtw::testing::downloadLine(stamp(second), name, conference) + "\r\n";
}

std::string bytesOf(const Bytes* file) {
  return file ? std::string(file->begin(), file->end()) : std::string("(none)");
}

// The record a scan leaves when the last line of `log` is the last one it
// counted: its stamp, and where that line lies.
std::string markerBytesAfter(const std::string& log, const std::string& lastLine) {
  std::span<const std::uint8_t> line(reinterpret_cast<const std::uint8_t*>(lastLine.data()),
                                     lastLine.size());
  MarkerRecord record = makeMarkerRecord(
      lastLine.substr(0, 19),
      LineExtent{log.size(), static_cast<std::uint32_t>(lastLine.size()), crc32(line)});
  return std::string(record.begin(), record.end());
}

std::string recordBytes(const std::string& name, int downloads, int conference) {
  return storeFile({{name, downloads, conference}});
}

TEST(Truncation, AStoreIsReadAsItsWholeRecords) {
  const std::string full =
      storeFile({{"FILE1.ZIP", 5}, {"FILE2.ZIP", 3}, {"FILE3.ZIP", 2}, {"HAM.ZIP", 1}});
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("DW-FILE.DAT of " + std::to_string(length) + " bytes");
    Board board;
    board.host.put("DW-FILE.DAT", std::string_view(full).substr(0, length));
    board.host.put("udlog0.txt", downloadLine(1, "FILE3.ZIP", 2));
    const int exitCode = board.runOnce();
    ASSERT_EQ(exitCode, 0);

    std::size_t whole = length / kDownloadRecordSize;
    bool partial = length % kDownloadRecordSize != 0;
    EXPECT_EQ(board.host.err.find("partial record") != std::string::npos, partial);
    // FILE3.ZIP is record 2: counted where it stands, or appended over
    // what is left of a cut record.
    std::string expected = full.substr(0, whole * kDownloadRecordSize);
    if (whole > 2) {
      expected.replace(2 * kDownloadRecordSize, kDownloadRecordSize,
                       recordBytes("FILE3.ZIP", 3, 1));
      expected += full.substr(expected.size(), length - expected.size());
    } else {
      expected += recordBytes("FILE3.ZIP", 1, 2);
    }
    EXPECT_EQ(bytesOf(board.host.find("DW-FILE.DAT")), expected);
    std::size_t counted = whole > 2 ? whole : whole + 1;
    EXPECT_NE(board.host.out.find(" " + std::to_string(counted) + " Files counted."),
              std::string::npos)
        << board.host.out;
  }
}

TEST(Truncation, AMarkerFileStopsTheRunAtTheFirstNodeItCuts) {
  // Node 0 has counted up to its second line, node 4 nothing yet.
  const std::string full = markerFile({{0, stamp(2)}});
  const std::string log0 =
      downloadLine(1, "A.ZIP", 1) + downloadLine(2, "B.ZIP", 1) + downloadLine(3, "C.ZIP", 1);
  const std::string log4 = downloadLine(4, "D.ZIP", 1);
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("DW-LAST.DAT of " + std::to_string(length) + " bytes");
    Board board;
    board.host.put(kMarkerFileName, std::string_view(full).substr(0, length));
    board.host.put("udlog0.txt", log0);
    board.host.put("udlog4.txt", log4);
    // Markers without a store: the store is started anew on purpose.
    const int exitCode = board.runOnce({"--new-store"});

    std::size_t cutNode = length / kMarkerRecordSize;  // the first node whose record is cut
    std::string markers = full.substr(0, length);
    std::string store;
    if (cutNode > 0) {
      markers.replace(0, kMarkerRecordSize, markerBytesAfter(log0, downloadLine(3, "C.ZIP", 1)));
      store += recordBytes("C.ZIP", 1, 1);
    }
    if (cutNode > 4) {
      markers.replace(4 * kMarkerRecordSize, kMarkerRecordSize, markerBytesAfter(log4, log4));
      store += recordBytes("D.ZIP", 1, 1);
    }
    if (cutNode < kNodeCount) {
      ASSERT_EQ(exitCode, dos::kReadPastEnd);
      EXPECT_NE(board.host.out.find("Checking Node:" + std::to_string(cutNode)), std::string::npos);
      EXPECT_NE(board.host.out.find("Runtime error 100 at 0023:0007.\r\n"), std::string::npos);
    } else {
      ASSERT_EQ(exitCode, 0);
    }
    EXPECT_EQ(bytesOf(board.host.find(kMarkerFileName)), markers);
    EXPECT_EQ(bytesOf(board.host.find("DW-FILE.DAT")), store.empty() ? "(none)" : store);
  }
}

TEST(Truncation, SlotsACutConferenceFileDoesNotHoldAreNotInUse) {
  // Slot 1 cut, slot 1 whole and slot 2 cut, both whole; 3 to 200 beyond.
  std::vector<TestSlot> slots(2);
  for (std::size_t k = 1; k <= 2; ++k) slots[k - 1].listings = {"L" + std::to_string(k) + "\\"};
  const std::string full = conferenceFile(slots);
  const std::string listing = "FILE1.ZIP Some file\r\n";
  const std::string annotated = "FILE1.ZIP Some file\r\n [DL: 5]\r\n";
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("CONFER.CFG of " + std::to_string(length) + " bytes");
    Board board;
    board.host.put("CONFER.CFG", std::string_view(full).substr(0, length));
    board.host.put("DW-FILE.DAT", storeFile({{"FILE1.ZIP", 5}}));
    board.writeLog(0, {});
    for (int k = 1; k <= 2; ++k) board.host.put("L" + std::to_string(k) + "\\DIR1.TXT", listing);
    const int exitCode = board.runOnce();
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(board.host.err, "");
    for (std::size_t k = 1; k <= 2; ++k) {
      bool whole = length >= k * kConferenceSlotSize;
      EXPECT_EQ(bytesOf(board.host.find("L" + std::to_string(k) + "\\DIR1.TXT")),
                whole ? annotated : listing)
          << "slot " << k;
    }
  }
}

}  // namespace
}  // namespace dtw::fuzzing
