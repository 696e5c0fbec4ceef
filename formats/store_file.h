// DW-FILE.DAT, the count store: no header, a plain sequence of 16-byte
// records, one per distinct file name, in the order the names were first
// counted. All multi-byte fields are little-endian.
//
// A damaged file still reads: a name's length byte above 12 is read as 12
// (the field holds no more), and a partial record at the end is no record
// (its reader, recordfiles/store_file_io.h, warns of it, and the count
// store writes the next new record over it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/byte_cursor.h"

namespace dtw {

inline constexpr const char* kStoreFileName = "DW-FILE.DAT";
// A store written anew (by the store tools) is written whole under this
// name, then renamed over DW-FILE.DAT.
inline constexpr const char* kNewStoreFileName = "DW-FILE.NEW";

inline constexpr std::size_t kDownloadRecordSize = 16;
// 1 byte: the length of the name, 0..12.
inline constexpr std::size_t kRecordNameLength = 0;
// 12 bytes: the file name as the download line gave it; beyond the length
// no meaning.
inline constexpr std::size_t kRecordName = 1;
inline constexpr std::size_t kRecordNameCapacity = 12;
// 2 bytes: the downloads, a signed 16-bit count that saturates at 32767.
inline constexpr std::size_t kRecordDownloads = 13;
// 1 byte: the conference of the line that made the record.
inline constexpr std::size_t kRecordConference = 15;
inline constexpr std::int16_t kMaxDownloads = 32767;

// A record as its 16 bytes: a record read from the file is written back with
// every byte it had except the field that changed.
using DownloadRecord = std::array<std::uint8_t, kDownloadRecordSize>;

inline std::string_view recordName(const DownloadRecord& record) {
  ByteReader reader{record, kRecordNameLength};
  return readShortString(reader, kRecordNameCapacity);
}

inline std::int16_t recordDownloads(const DownloadRecord& record) {
  ByteReader reader{record, kRecordDownloads};
  return static_cast<std::int16_t>(readU16(reader));
}

inline void setRecordDownloads(DownloadRecord& record, std::int16_t downloads) {
  ByteWriter writer{record, kRecordDownloads};
  writeU16(writer, static_cast<std::uint16_t>(downloads));
}

// A new record: the name cut to 12, zeros beyond it.
DownloadRecord makeDownloadRecord(std::string_view name, std::int16_t downloads,
                                  std::uint8_t conference);

}  // namespace dtw
