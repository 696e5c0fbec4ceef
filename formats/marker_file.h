// DW-LAST.DAT, the marker file: how far each node's log has been counted.
// Exactly 10 records of 256 bytes, no header; record n belongs to node n.
// A marker is the stamp of the last download line counted from that node's
// log. (The screen calls the file the Timefile.)
//
// Beyond the marker a record may hold the node's resume point: where that
// last counted line ends in the log, its length and the CRC-32 of its
// bytes. A scan that finds the log still holding exactly that line there
// counts on from it; the marker is then only shown. A record without a
// point (one an older program wrote) is read by its marker alone, as an
// older program reads ours.
//
// A damaged file reads as what it holds: any length byte is a marker of
// that many characters. Two damages stop the run as a damaged file (DOS
// code 100): a file too short to hold a node's record, never filled out
// with empty markers that would count the missing nodes' whole logs again;
// and a record whose point carries the tag but fails its check, which only
// damage makes of a record this program wrote, and which read by its
// marker alone would count lines twice or skip them. The file is read and
// written by recordfiles/marker_file_io.h alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/byte_cursor.h"
#include "formats/line_extent.h"

namespace dtw {

inline constexpr const char* kMarkerFileName = "DW-LAST.DAT";
// A marker file made anew is written whole under this name, then renamed.
inline constexpr const char* kNewMarkerFileName = "DW-LAST.NEW";
inline constexpr int kNodeCount = 10;

inline constexpr std::size_t kMarkerRecordSize = 256;
// 1 byte: the length of the marker, 0..255; 0 = no marker, count the whole
// log.
inline constexpr std::size_t kMarkerLength = 0;
// 255 bytes: the marker's characters; beyond the length no meaning to an
// older reader (all fields are little-endian).
inline constexpr std::size_t kMarkerChars = 1;
inline constexpr std::size_t kMarkerCapacity = 255;
// The resume point, in the last 24 bytes of the record. The markers this
// program writes are a line's first 19 characters and end far before it;
// a longer marker (from an older file) reaching into it leaves no point.
inline constexpr std::size_t kPointStart = 232;
// 4 bytes: "DWRP", a point is here.
inline constexpr std::size_t kPointTag = kPointStart;
// 8 bytes: the offset in the log just after the counted line's end (after
// its CR LF, CR or LF; at the Ctrl-Z that ended it).
inline constexpr std::size_t kPointEnd = kPointTag + 4;
// 4 bytes: the line's length in the log, its line end included, 1 or more.
inline constexpr std::size_t kPointLength = kPointEnd + 8;
// 4 bytes: the CRC-32 of the line's bytes, its line end included.
inline constexpr std::size_t kPointLineCrc = kPointLength + 4;
// 4 bytes: the CRC-32 of the tag, the three fields above and the marker's
// characters: a point or a marker changed since it was written fails it.
inline constexpr std::size_t kPointCheck = kPointLineCrc + 4;
inline constexpr std::size_t kPointSize = kPointCheck + 4 - kPointStart;
static_assert(kPointStart + kPointSize == 256, "the point ends the record");
inline constexpr std::uint8_t kPointTagBytes[4] = {'D', 'W', 'R', 'P'};
inline constexpr std::size_t kMarkerFileSize = kMarkerRecordSize * kNodeCount;

using MarkerRecord = std::array<std::uint8_t, kMarkerRecordSize>;

inline std::string_view markerText(const MarkerRecord& record) {
  ByteReader reader{record, kMarkerLength};
  return readShortString(reader, kMarkerCapacity);
}

// The record's resume point; nothing when it has none (no tag, or its
// marker reaches into it) or when it is damaged.
std::optional<LineExtent> resumePointOf(const MarkerRecord& record);

// The record's point carries the tag but fails its check, or names no line
// (length 0, or longer than the log before its end): it is damaged.
bool pointDamaged(const MarkerRecord& record);

// Zeros beyond the marker and the point: a record we write depends on
// nothing but them. A marker longer than 255 characters is cut to 255; the
// point is left out when the marker reaches its place, and for a line
// longer than its 4-byte length holds (far longer than any the board
// writes: the next scan searches for its stamp).
MarkerRecord makeMarkerRecord(std::string_view marker,
                              const std::optional<LineExtent>& point = std::nullopt);

// Whether a marker file of these bytes (whole or cut) says that some
// node's log was counted: a record with a marker, or with a point's tag.
// A file of empty records, which a first run that counted nothing makes,
// says nothing.
bool recordsACountedLog(std::span<const std::uint8_t> file);

// Where node n's record starts.
inline std::uint64_t markerOffset(int node) {
  return static_cast<std::uint64_t>(node) * kMarkerRecordSize;
}

}  // namespace dtw
