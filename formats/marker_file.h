// DW-LAST.DAT, the marker file: how far each node's log has been counted.
// Exactly 10 records of 256 bytes, no header; record n belongs to node n.
// A marker is the stamp of the last download line counted from that node's
// log. (The screen calls the file the Timefile.)
//
// A damaged file reads as what it holds: any length byte is a marker of
// that many characters, and a file too short to hold a node's record is
// damaged (DOS code 100), never filled out with empty markers that would
// count the missing nodes' whole logs again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/byte_cursor.h"

namespace dtw {

inline constexpr const char* kMarkerFileName = "DW-LAST.DAT";
// A marker file made anew is written whole under this name, then renamed.
inline constexpr const char* kNewMarkerFileName = "DW-LAST.NEW";
inline constexpr int kNodeCount = 10;

inline constexpr std::size_t kMarkerRecordSize = 256;
// 1 byte: the length of the marker, 0..255; 0 = no marker, count the whole
// log.
inline constexpr std::size_t kMarkerLength = 0;
// 255 bytes: the marker's characters; beyond the length no meaning.
inline constexpr std::size_t kMarkerChars = 1;
inline constexpr std::size_t kMarkerCapacity = 255;
inline constexpr std::size_t kMarkerFileSize = kMarkerRecordSize * kNodeCount;

using MarkerRecord = std::array<std::uint8_t, kMarkerRecordSize>;

inline std::string_view markerText(const MarkerRecord& record) {
  ByteReader reader{record, kMarkerLength};
  return readShortString(reader, kMarkerCapacity);
}

// Zeros beyond the marker: a record we write depends on nothing but its
// marker. A marker longer than 255 characters is cut to 255.
MarkerRecord makeMarkerRecord(std::string_view marker);

// Where node n's record starts.
inline std::uint64_t markerOffset(int node) {
  return static_cast<std::uint64_t>(node) * kMarkerRecordSize;
}

}  // namespace dtw
