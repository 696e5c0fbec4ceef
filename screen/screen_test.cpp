/*
 * Checks the screen through its cells, its dump and its redraw bytes, starting each fixture test
 * from a cleared screen. The last test looks at the glyph table alone, since the dump and the
 * redraw take their UTF-8 from the same code page.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "dos/cp437.h"

namespace dtw {
namespace {

struct ScreenModel : ::testing::Test {
  Screen screen;
  void SetUp() override { screenClear(screen); }
};

// From column 79, "a" and "b" fill the row and "c" wraps to column 1 of row 2, where the later "X"
// replaces it.
TEST_F(ScreenModel, WritesWrapPastColumn80AndOverwrite) {
  screenGoto(screen, 79, 1);
  screenWrite(screen, "abc");
  EXPECT_EQ(screenCell(screen, 80, 1), 'b');
  EXPECT_EQ(screenCell(screen, 1, 2), 'c');
  EXPECT_EQ(screen.column, 2);
  screenGoto(screen, 1, 2);
  screenWrite(screen, "X");
  EXPECT_EQ(screenDump(screen), std::string(78, ' ') + "a" + "b\nX\n");
}

TEST_F(ScreenModel, ScrollsUpPastRow25) {
  screenWrite(screen, "top");
  screenGoto(screen, 1, 25);
  screenWrite(screen, "bottom");
  screenEndLine(screen);
  EXPECT_EQ(screen.row, 25);
  EXPECT_EQ(screenCell(screen, 1, 1), ' ');
  EXPECT_EQ(screenRow(screen, 24).substr(0, 6), "bottom");
  EXPECT_EQ(screenRow(screen, 25), std::string(80, ' '));
}

TEST_F(ScreenModel, DumpShowsEveryByteAsItsGlyph) {
  // Controls and escapes from a file land in cells, never on the terminal.
  screenWrite(screen, std::string("\x1b[2J\r\n\x01\xba", 8));
  // Built by length, since a literal would end at the NUL; its cell is dumped as a space.
  screenWrite(screen, std::string(1, '\0'));
  screenWrite(screen, "z");
  EXPECT_EQ(screenDump(screen),
            "\xe2\x86\x90[2J\xe2\x99\xaa\xe2\x97\x99\xe2\x98\xba\xe2\x95\x91 z\n");
}

// The two blank rows above the text are kept as bare line ends, while the blanks after "x" are
// dropped.
TEST_F(ScreenModel, DumpOfABlankScreenIsEmptyAndStopsAtTheLastUsedRow) {
  EXPECT_EQ(screenDump(screen), "");
  screenGoto(screen, 5, 3);
  screenWrite(screen, "x  ");
  EXPECT_EQ(screenDump(screen), "\n\n    x\n");
}

TEST_F(ScreenModel, RedrawRewritesOnlyChangedRowsAndPlacesTheCursor) {
  Screen before = screen;
  screenGoto(screen, 3, 2);
  screenWrite(screen, "\xc4");
  std::string redraw = screenRedraw(&before, screen);
  // Row 2 is sent whole: two blanks, the glyph and 77 blanks make 80 cells.
  EXPECT_EQ(redraw, "\x1b[2;1H  \xe2\x94\x80" + std::string(77, ' ') + "\x1b[2;4H");
  EXPECT_EQ(screenRedraw(nullptr, screen).rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST(Cp437, GlyphTableCorners) {
  EXPECT_EQ(cp437Glyph(0x00), " ");
  EXPECT_EQ(cp437Glyph('A'), "A");
  EXPECT_EQ(cp437Glyph(0x7F), "\xe2\x8c\x82");
  EXPECT_EQ(cp437Glyph(0x80), "\xc3\x87");
  EXPECT_EQ(cp437Glyph(0xD6), "\xe2\x95\x93");
  EXPECT_EQ(cp437Glyph(0xFF), "\xc2\xa0");
}

}  // namespace
}  // namespace dtw
