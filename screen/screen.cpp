/*
 * Keeps the text screen as one flat array of cells and turns it into output. Writes go through the
 * cursor, and passing column 80 ends the line, which scrolls when the cursor is already on row 25.
 * The dump and the redraw only read the cells, row by row, and convert them to UTF-8 on the way
 * out.
 */
#include "screen/screen.h"

#include <algorithm>
#include <cstring>

#include "dos/cp437.h"

namespace dtw {
namespace {

// Takes 1-based positions and checks nothing: (1, 1) gives 0, (80, 25) gives 24 * 80 + 79 = 1999,
// the last cell.
std::size_t cellIndex(int column, int row) {
  return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
}

void scrollUp(Screen& screen) {
  std::memmove(screen.cells.data(), screen.cells.data() + kScreenColumns,
               static_cast<std::size_t>(kScreenColumns * (kScreenRows - 1)));
  std::memset(screen.cells.data() + cellIndex(1, kScreenRows), ' ', kScreenColumns);
}

}  // namespace

void screenClear(Screen& screen) {
  screen.cells.fill(' ');
  screen.column = 1;
  screen.row = 1;
}

void screenEndLine(Screen& screen) {
  screen.column = 1;
  if (screen.row == kScreenRows) {
    scrollUp(screen);
  } else {
    ++screen.row;
  }
}

void screenWrite(Screen& screen, std::string_view bytes) {
  for (char c : bytes) screenPut(screen, static_cast<std::uint8_t>(c));
}

std::uint8_t screenCell(const Screen& screen, int column, int row) {
  return screen.cells[cellIndex(column, row)];
}

// The view points into the screen's own cells: later writes show through it, and it must not
// outlive the screen.
std::string_view screenRow(const Screen& screen, int row) {
  return {reinterpret_cast<const char*>(screen.cells.data()) + cellIndex(1, row),
          static_cast<std::size_t>(kScreenColumns)};
}

std::string screenDump(const Screen& screen) {
  int lastRow = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (screenRow(screen, row).find_first_not_of(' ') != std::string_view::npos) lastRow = row;
  }
  std::string out;
  for (int row = 1; row <= lastRow; ++row) {
    std::string_view text = screenRow(screen, row);
    std::size_t end = text.find_last_not_of(' ');
    appendCp437AsUtf8(out, text.substr(0, end == std::string_view::npos ? 0 : end + 1));
    out.push_back('\n');
  }
  return out;
}

std::string screenRedraw(const Screen* before, const Screen& after) {
  std::string out;
  if (before == nullptr) out.append("\x1b[0m\x1b[H\x1b[2J");
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string_view text = screenRow(after, row);
    if (before != nullptr && screenRow(*before, row) == text) continue;
    out.append("\x1b[").append(std::to_string(row)).append(";1H");
    // All 80 columns are drawn, so trailing blanks wipe what the row showed before.
    appendCp437AsUtf8(out, text);
  }
  out.append("\x1b[")
      .append(std::to_string(after.row))
      .append(";")
      .append(std::to_string(after.column))
      .append("H");
  return out;
}

}  // namespace dtw
