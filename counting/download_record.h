// DW-FILE.DAT: no header, a plain sequence of 16-byte records, one per
// distinct file name, in the order the names were first counted. All
// multi-byte fields are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dtw {

inline constexpr std::size_t kDownloadRecordSize = 16;
inline constexpr std::size_t kRecordNameLength = 0;   // 1 byte: 0..12
inline constexpr std::size_t kRecordName = 1;         // 12 bytes; beyond the length no meaning
inline constexpr std::size_t kRecordDownloads = 13;   // 2 bytes: signed 16-bit count
inline constexpr std::size_t kRecordConference = 15;  // 1 byte: from the line that made the record
inline constexpr std::size_t kRecordNameCapacity = 12;
inline constexpr std::int16_t kMaxDownloads = 32767;

// A record as its 16 bytes: a record read from the file is written back with
// every byte it had except the field that changed.
using DownloadRecord = std::array<std::uint8_t, kDownloadRecordSize>;

// A damaged length byte above 12 is read as 12: the name field holds no more.
inline std::string_view recordName(const DownloadRecord& record) {
  std::size_t length = record[kRecordNameLength];
  if (length > kRecordNameCapacity) length = kRecordNameCapacity;
  return {reinterpret_cast<const char*>(record.data() + kRecordName), length};
}

inline std::int16_t recordDownloads(const DownloadRecord& record) {
  return static_cast<std::int16_t>(record[kRecordDownloads] | (record[kRecordDownloads + 1] << 8));
}

inline void setRecordDownloads(DownloadRecord& record, std::int16_t downloads) {
  auto bits = static_cast<std::uint16_t>(downloads);
  record[kRecordDownloads] = static_cast<std::uint8_t>(bits & 0xFF);
  record[kRecordDownloads + 1] = static_cast<std::uint8_t>(bits >> 8);
}

inline std::uint8_t recordConference(const DownloadRecord& record) {
  return record[kRecordConference];
}

// A new record: the name cut to 12, zeros beyond it.
DownloadRecord makeDownloadRecord(std::string_view name, std::int16_t downloads,
                                  std::uint8_t conference);

}  // namespace dtw
