/*
 * Builds a store record field by field through one advancing cursor.
 */
#include "formats/store_file.h"

namespace dtw {

DownloadRecord makeDownloadRecord(std::string_view name, std::int16_t downloads,
                                  std::uint8_t conference) {
  DownloadRecord record{};
  ByteWriter writer{record, kRecordNameLength};
  writeShortString(writer, name, kRecordNameCapacity);
  // The cursor now stands past the whole 12-byte name field, however short the name.
  writeU16(writer, static_cast<std::uint16_t>(downloads));
  writeU8(writer, conference);
  return record;
}

}  // namespace dtw
