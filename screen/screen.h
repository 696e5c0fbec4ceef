// The virtual 80x25 text screen: one CP437 byte per cell. No byte is a
// control here, so text from files (markers, paths) can never move the
// cursor or reach the terminal as an escape sequence.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dtw {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Screen {
  std::array<std::uint8_t, kScreenColumns * kScreenRows> cells;
  int column = 1;  // cursor, 1-based
  int row = 1;
};

void screenClear(Screen& screen);
// Places the cursor; positions outside the screen are clamped onto it.
inline void screenGoto(Screen& screen, int column, int row) {
  screen.column = std::clamp(column, 1, kScreenColumns);
  screen.row = std::clamp(row, 1, kScreenRows);
}
// Puts each byte at the cursor and moves right, wrapping past column 80 to
// the next row and scrolling up past row 25.
void screenWrite(Screen& screen, std::string_view bytes);
// Column 1 of the next row, scrolling at row 25.
void screenEndLine(Screen& screen);
// screenWrite of one byte.
inline void screenPut(Screen& screen, std::uint8_t c) {
  screen.cells[static_cast<std::size_t>((screen.row - 1) * kScreenColumns + (screen.column - 1))] =
      c;
  if (++screen.column > kScreenColumns) screenEndLine(screen);
}

std::uint8_t screenCell(const Screen& screen, int column, int row);
// One row's cells as text, trailing blanks included.
std::string_view screenRow(const Screen& screen, int row);

// The screen as plain text for a pipe or a file: rows 1 to the last row that
// holds a non-blank cell, each without its trailing blanks and ended by
// "\n", cells as UTF-8. Tests compare this form byte for byte.
std::string screenDump(const Screen& screen);

// VT sequences that bring a terminal showing `before` to `after`: only the
// rows that changed are rewritten, and the cursor ends at the virtual cursor.
// With before == nullptr the terminal is cleared and every row is drawn.
std::string screenRedraw(const Screen* before, const Screen& after);

// The terminal's alternate screen, the one full-screen programs draw on: the
// live screen is drawn there, so that the sysop's command line and what is
// above it are still on the normal screen when the run has ended. Leaving
// brings the normal screen and its cursor back as they were.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

}  // namespace dtw
