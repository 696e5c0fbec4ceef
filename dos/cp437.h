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

// A name or a path as a terminal may be given it: a control byte (0x00-0x1F,
// 0x7F) in caret form ("^[" for ESC), never obeyed; bytes from 0x80 as the
// code page 437 glyphs they are on the board, in UTF-8, unless the whole
// text is UTF-8 already (a host path on a host that names its files so),
// which stays as it is.
std::string terminalText(std::string_view text);

}  // namespace dtw
