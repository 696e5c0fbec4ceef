/*
 * Turns code page 437 bytes into UTF-8 through one constant table that holds a glyph for each of
 * the 256 byte values. One way in looks up a single byte and another appends a whole run of bytes;
 * both take their input as code page 437 without question and show control bytes as the table's
 * glyphs. The third takes text of either encoding: it tests the whole text for well-formed UTF-8
 * first, then keeps or converts the high bytes by that one answer, and writes control bytes in
 * caret form. Nothing here changes shared state, so calls may come in any order.
 */
#include "dos/cp437.h"

#include <cstddef>

namespace dtw {
namespace {

// Generated from the code page's published glyph table, one entry a byte.
constexpr std::string_view kGlyphs[256] = {
    "\x20",         "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3",
    "\xe2\x99\xa0", "\xe2\x80\xa2", "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82",
    "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc", "\xe2\x96\xba", "\xe2\x97\x84",
    "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6",     "\xc2\xa7",     "\xe2\x96\xac", "\xe2\x86\xa8",
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94",
    "\xe2\x96\xb2", "\xe2\x96\xbc", "\x20",         "\x21",         "\x22",         "\x23",
    "\x24",         "\x25",         "\x26",         "\x27",         "\x28",         "\x29",
    "\x2a",         "\x2b",         "\x2c",         "\x2d",         "\x2e",         "\x2f",
    "\x30",         "\x31",         "\x32",         "\x33",         "\x34",         "\x35",
    "\x36",         "\x37",         "\x38",         "\x39",         "\x3a",         "\x3b",
    "\x3c",         "\x3d",         "\x3e",         "\x3f",         "\x40",         "\x41",
    "\x42",         "\x43",         "\x44",         "\x45",         "\x46",         "\x47",
    "\x48",         "\x49",         "\x4a",         "\x4b",         "\x4c",         "\x4d",
    "\x4e",         "\x4f",         "\x50",         "\x51",         "\x52",         "\x53",
    "\x54",         "\x55",         "\x56",         "\x57",         "\x58",         "\x59",
    "\x5a",         "\x5b",         "\x5c",         "\x5d",         "\x5e",         "\x5f",
    "\x60",         "\x61",         "\x62",         "\x63",         "\x64",         "\x65",
    "\x66",         "\x67",         "\x68",         "\x69",         "\x6a",         "\x6b",
    "\x6c",         "\x6d",         "\x6e",         "\x6f",         "\x70",         "\x71",
    "\x72",         "\x73",         "\x74",         "\x75",         "\x76",         "\x77",
    "\x78",         "\x79",         "\x7a",         "\x7b",         "\x7c",         "\x7d",
    "\x7e",         "\xe2\x8c\x82", "\xc3\x87",     "\xc3\xbc",     "\xc3\xa9",     "\xc3\xa2",
    "\xc3\xa4",     "\xc3\xa0",     "\xc3\xa5",     "\xc3\xa7",     "\xc3\xaa",     "\xc3\xab",
    "\xc3\xa8",     "\xc3\xaf",     "\xc3\xae",     "\xc3\xac",     "\xc3\x84",     "\xc3\x85",
    "\xc3\x89",     "\xc3\xa6",     "\xc3\x86",     "\xc3\xb4",     "\xc3\xb6",     "\xc3\xb2",
    "\xc3\xbb",     "\xc3\xb9",     "\xc3\xbf",     "\xc3\x96",     "\xc3\x9c",     "\xc2\xa2",
    "\xc2\xa3",     "\xc2\xa5",     "\xe2\x82\xa7", "\xc6\x92",     "\xc3\xa1",     "\xc3\xad",
    "\xc3\xb3",     "\xc3\xba",     "\xc3\xb1",     "\xc3\x91",     "\xc2\xaa",     "\xc2\xba",
    "\xc2\xbf",     "\xe2\x8c\x90", "\xc2\xac",     "\xc2\xbd",     "\xc2\xbc",     "\xc2\xa1",
    "\xc2\xab",     "\xc2\xbb",     "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82",
    "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96", "\xe2\x95\x95", "\xe2\x95\xa3",
    "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc",
    "\xe2\x95\x9e", "\xe2\x95\x9f", "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6",
    "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7", "\xe2\x95\xa8", "\xe2\x95\xa4",
    "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c",
    "\xe2\x96\x90", "\xe2\x96\x80", "\xce\xb1",     "\xc3\x9f",     "\xce\x93",     "\xcf\x80",
    "\xce\xa3",     "\xcf\x83",     "\xc2\xb5",     "\xcf\x84",     "\xce\xa6",     "\xce\x98",
    "\xce\xa9",     "\xce\xb4",     "\xe2\x88\x9e", "\xcf\x86",     "\xce\xb5",     "\xe2\x88\xa9",
    "\xe2\x89\xa1", "\xc2\xb1",     "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1",
    "\xc3\xb7",     "\xe2\x89\x88", "\xc2\xb0",     "\xe2\x88\x99", "\xc2\xb7",     "\xe2\x88\x9a",
    "\xe2\x81\xbf", "\xc2\xb2",     "\xe2\x96\xa0", "\xc2\xa0",
};

// Whether text is well-formed UTF-8: no stray continuation byte, no
// sequence cut short, none longer than it needs to be, no surrogate.
bool isUtf8(std::string_view text) {
  // The loop moves on by whole sequences, so `at` always stands on what must be a lead byte. Empty
  // text passes as well-formed.
  for (std::size_t at = 0; at < text.size();) {
    auto lead = static_cast<std::uint8_t>(text[at]);
    // Length 0 marks a byte that cannot lead: 0x80-0xBF are continuation bytes, 0xC0 and 0xC1
    // could only begin overlong forms, and 0xF5 and up would pass U+10FFFF.
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    // This must come before the reads below, which rely on all `length` bytes being there: a lone
    // 0xC3 at the end asks for 2 bytes with 1 left and fails.
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<std::uint8_t>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    // For these leads the range of the second byte decides: ED A0 80 has the right shape but would
    // be U+D800.
    if (length >= 3) {
      auto second = static_cast<std::uint8_t>(text[at + 1]);
      if (lead == 0xE0 && second < 0xA0) return false;   // overlong
      if (lead == 0xED && second >= 0xA0) return false;  // a surrogate
      if (lead == 0xF0 && second < 0x90) return false;   // overlong
      if (lead == 0xF4 && second >= 0x90) return false;  // beyond U+10FFFF
    }
    at += length;
  }
  return true;
}

}  // namespace

// The view points into the constant table, so it stays valid for the whole run. A byte cannot
// index past the 256 entries.
std::string_view cp437Glyph(std::uint8_t byte) {
  return kGlyphs[byte];
}

void appendCp437AsUtf8(std::string& out, std::string_view bytes) {
  // Without the cast, a high byte such as 0x82 would be a negative index where char is signed.
  // `bytes` must not view `out` itself, since appending may move its storage.
  for (char c : bytes) out.append(kGlyphs[static_cast<std::uint8_t>(c)]);
}

std::string terminalText(std::string_view text) {
  // One answer for the whole text: C3 A9 alone is kept as it is, while a lone 0x82 is not UTF-8
  // and becomes C3 A9 from the table. A single malformed sequence sends every high byte through
  // the table.
  bool utf8 = isUtf8(text);
  std::string shown;
  // Only a starting size: a caret pair takes two bytes and a glyph up to three.
  shown.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    // Tested before the encoding, so these bytes get caret form in both. No UTF-8 sequence is
    // split by it, as bytes below 0x80 never occur inside one.
    if (byte < 0x20 || byte == 0x7F) {
      shown.push_back('^');
      // Flipping bit 0x40 gives the caret letter: 0x1B becomes 0x5B, shown as ^[, and 0x7F becomes
      // 0x3F, shown as ^?.
      shown.push_back(static_cast<char>(byte ^ 0x40));
    } else if (byte < 0x80 || utf8) {
      shown.push_back(c);
    } else {
      shown.append(kGlyphs[byte]);
    }
  }
  return shown;
}

}  // namespace dtw
