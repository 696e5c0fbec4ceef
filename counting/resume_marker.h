// DW-LAST.DAT: how far each node's log has been counted. Exactly 10 records
// of 256 bytes, no header; record n belongs to node n. A marker is the stamp
// of the last download line counted from that node's log.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dtw {

inline constexpr const char* kMarkerFileName = "DW-LAST.DAT";
// A marker file made anew is written whole under this name, then renamed.
inline constexpr const char* kNewMarkerFileName = "DW-LAST.NEW";
inline constexpr int kNodeCount = 10;

inline constexpr std::size_t kMarkerRecordSize = 256;
inline constexpr std::size_t kMarkerLength =
    0;  // 1 byte: 0..255; 0 = no marker, count the whole log
inline constexpr std::size_t kMarkerChars = 1;  // 255 bytes; beyond the length no meaning
inline constexpr std::size_t kMarkerCapacity = 255;

using MarkerRecord = std::array<std::uint8_t, kMarkerRecordSize>;

inline std::string_view markerText(const MarkerRecord& record) {
  return {reinterpret_cast<const char*>(record.data() + kMarkerChars), record[kMarkerLength]};
}

// Zeros beyond the marker: a record we write depends on nothing but its marker.
inline MarkerRecord makeMarkerRecord(std::string_view marker) {
  MarkerRecord record{};
  marker = marker.substr(0, std::min(marker.size(), kMarkerCapacity));
  record[kMarkerLength] = static_cast<std::uint8_t>(marker.size());
  std::memcpy(record.data() + kMarkerChars, marker.data(), marker.size());
  return record;
}

}  // namespace dtw
