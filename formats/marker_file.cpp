/*
 * Builds DW-LAST.DAT records and reads their resume points back. makeMarkerRecord writes the
 * marker and then, where it fits, the point; pointState judges such a record, and resumePointOf
 * and pointDamaged each ask for one of its verdicts. Both directions share markerReachesPoint and
 * pointCheck, so they agree on when a point exists and what its check covers.
 */
#include "formats/marker_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "formats/crc32.h"

namespace dtw {
namespace {

// A marker longer than the room before the point: its characters are
// where a point would be.
bool markerReachesPoint(const MarkerRecord& record) {
  // 231 characters end at 1 + 231 = 232 and still leave the point its place; 232 characters don't.
  return kMarkerChars + record[kMarkerLength] > kPointStart;
}

// The CRC-32 that holds the point to its fields and to its marker.
std::uint32_t pointCheck(const MarkerRecord& record) {
  // The check field itself is left out, so the value is the same before and after it is filled in.
  std::span<const std::uint8_t> bytes(record);
  std::uint32_t check = crc32(bytes.subspan(kPointStart, kPointCheck - kPointStart));
  return crc32(bytes.subspan(kMarkerChars, record[kMarkerLength]), check);
}

}  // namespace

MarkerRecord makeMarkerRecord(std::string_view marker, const std::optional<LineExtent>& point) {
  MarkerRecord record{};
  ByteWriter writer{record, kMarkerLength};
  writeShortString(writer, marker, kMarkerCapacity);
  // Needs the marker already written, since its length byte decides whether the point has room.
  if (!point || markerReachesPoint(record) || point->length > UINT32_MAX) return record;
  ByteWriter fields{record, kPointTag};
  writeBytes(fields, kPointTagBytes);
  writeU64(fields, point->end);
  writeU32(fields, static_cast<std::uint32_t>(point->length));
  writeU32(fields, point->crc);
  // Last, because it hashes the tag and fields just written.
  writeU32(fields, pointCheck(record));
  return record;
}

namespace {

// What the record holds beyond its marker.
enum class PointState { None, Sound, Damaged };

// point may be filled even when the result is Damaged; its values count only with Sound.
PointState pointState(const MarkerRecord& record, LineExtent& point) {
  if (markerReachesPoint(record)) return PointState::None;
  ByteReader fields{record, kPointTag};
  std::span<const std::uint8_t> tag = readBytes(fields, sizeof kPointTagBytes);
  if (!std::equal(tag.begin(), tag.end(), std::begin(kPointTagBytes), std::end(kPointTagBytes))) {
    return PointState::None;
  }
  point.end = readU64(fields);
  point.length = readU32(fields);
  point.crc = readU32(fields);
  if (readU32(fields) != pointCheck(record)) return PointState::Damaged;
  // A matching check doesn't make the extent possible: end 100 with length 101 would start before
  // the log.
  if (point.length == 0 || point.length > point.end) return PointState::Damaged;
  return PointState::Sound;
}

}  // namespace

std::optional<LineExtent> resumePointOf(const MarkerRecord& record) {
  LineExtent point;
  if (pointState(record, point) != PointState::Sound) return std::nullopt;
  return point;
}

bool pointDamaged(const MarkerRecord& record) {
  LineExtent point;
  return pointState(record, point) == PointState::Damaged;
}

bool recordsACountedLog(std::span<const std::uint8_t> file) {
  // A cut file ends in a partial record: 300 bytes give one of 256 and one of 44, never an empty
  // one, so the length byte is there to read.
  for (std::size_t at = 0; at < file.size(); at += kMarkerRecordSize) {
    std::span<const std::uint8_t> record =
        file.subspan(at, std::min(kMarkerRecordSize, file.size() - at));
    if (record[kMarkerLength] != 0) return true;
    // The size test keeps the comparison inside a cut record. The tag alone is enough here, even
    // if the point's check would fail.
    if (record.size() >= kPointTag + sizeof kPointTagBytes &&
        std::equal(std::begin(kPointTagBytes), std::end(kPointTagBytes),
                   record.begin() + kPointTag)) {
      return true;
    }
  }
  return false;
}

}  // namespace dtw
