// Code page 437, the character set of every file and of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dtw {

// The UTF-8 text of the glyph a CP437 byte shows on a DOS screen. 0x00 shows
// as a blank; 0x01-0x1F and 0x7F are their glyphs, never controls.
std::string_view cp437Glyph(std::uint8_t byte);

// Appends bytes as the glyphs they show.
void appendCp437AsUtf8(std::string& out, std::string_view bytes);

}  // namespace dtw
