// The one way the program's files are taken apart and put together: a
// cursor over a span of bytes that reads or writes little-endian fields
// one after the other. Every file format in this folder goes through it.
//
// Bounds are checked on every field: a read past the end yields zeros and
// a write past the end writes nothing, and either marks the cursor failed,
// so that a short input is found by one test of `failed` after the last
// field instead of a length check before each one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dtw {

struct ByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;  // the next byte read
  bool failed = false;
};

struct ByteWriter {
  std::span<std::uint8_t> bytes;
  std::size_t at = 0;  // the next byte written
  bool failed = false;
};

inline std::size_t remaining(const ByteReader& reader) {
  return reader.at < reader.bytes.size() ? reader.bytes.size() - reader.at : 0;
}

inline std::size_t remaining(const ByteWriter& writer) {
  return writer.at < writer.bytes.size() ? writer.bytes.size() - writer.at : 0;
}

// The next `count` bytes, or an empty span (and a failed reader) when fewer
// are left.
inline std::span<const std::uint8_t> readBytes(ByteReader& reader, std::size_t count) {
  if (reader.failed || remaining(reader) < count) {
    reader.failed = true;
    return {};
  }
  std::span<const std::uint8_t> field = reader.bytes.subspan(reader.at, count);
  reader.at += count;
  return field;
}

inline std::uint8_t readU8(ByteReader& reader) {
  std::span<const std::uint8_t> field = readBytes(reader, 1);
  return field.empty() ? 0 : field[0];
}

inline std::uint16_t readU16(ByteReader& reader) {
  std::span<const std::uint8_t> field = readBytes(reader, 2);
  if (field.empty()) return 0;
  return static_cast<std::uint16_t>(field[0] | field[1] << 8);
}

inline std::uint32_t readU32(ByteReader& reader) {
  std::span<const std::uint8_t> field = readBytes(reader, 4);
  if (field.empty()) return 0;
  return static_cast<std::uint32_t>(field[0]) | static_cast<std::uint32_t>(field[1]) << 8 |
         static_cast<std::uint32_t>(field[2]) << 16 | static_cast<std::uint32_t>(field[3]) << 24;
}

inline std::uint64_t readU64(ByteReader& reader) {
  std::uint64_t low = readU32(reader);
  std::uint64_t high = readU32(reader);
  return reader.failed ? 0 : low | high << 32;
}

// A short string: a length byte, then a field of `capacity` characters of
// which the first `length` count. A damaged length above the capacity is
// read as the capacity: the field holds no more. The cursor moves past the
// whole field.
inline std::string_view readShortString(ByteReader& reader, std::size_t capacity) {
  std::size_t length = std::min<std::size_t>(readU8(reader), capacity);
  std::span<const std::uint8_t> field = readBytes(reader, capacity);
  if (field.empty()) return {};
  return {reinterpret_cast<const char*>(field.data()), length};
}

inline void writeBytes(ByteWriter& writer, std::span<const std::uint8_t> field) {
  if (writer.failed || remaining(writer) < field.size()) {
    writer.failed = true;
    return;
  }
  std::copy(field.begin(), field.end(),
            writer.bytes.begin() + static_cast<std::ptrdiff_t>(writer.at));
  writer.at += field.size();
}

inline void writeU8(ByteWriter& writer, std::uint8_t value) {
  const std::uint8_t field[] = {value};
  writeBytes(writer, field);
}

inline void writeU16(ByteWriter& writer, std::uint16_t value) {
  const std::uint8_t field[] = {static_cast<std::uint8_t>(value & 0xFF),
                                static_cast<std::uint8_t>(value >> 8)};
  writeBytes(writer, field);
}

inline void writeU32(ByteWriter& writer, std::uint32_t value) {
  const std::uint8_t field[] = {
      static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
      static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>(value >> 24)};
  writeBytes(writer, field);
}

inline void writeU64(ByteWriter& writer, std::uint64_t value) {
  if (writer.failed || remaining(writer) < 8) {
    writer.failed = true;
    return;
  }
  writeU32(writer, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
  writeU32(writer, static_cast<std::uint32_t>(value >> 32));
}

// A short string of `capacity` characters: the length byte and the
// characters (cut to the capacity); the bytes of the field beyond them keep
// what they held, since they carry no meaning. The cursor moves past the
// whole field.
inline void writeShortString(ByteWriter& writer, std::string_view text, std::size_t capacity) {
  if (writer.failed || remaining(writer) < 1 + capacity) {
    writer.failed = true;
    return;
  }
  text = text.substr(0, std::min(text.size(), capacity));
  writeU8(writer, static_cast<std::uint8_t>(text.size()));
  writeBytes(writer, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  writer.at += capacity - text.size();
}

}  // namespace dtw
