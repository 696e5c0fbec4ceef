/*
 * Steps one spinner through a console and reads each glyph back from its virtual screen cell.
 */
#include "screen/spinner.h"

#include <gtest/gtest.h>

#include "tests/support/memory_platform.h"

namespace dtw {
namespace {

TEST(Spinner, TurnsThroughEightPhasesFromTheStartOfTheRun) {
  testing::MemoryPlatform host;
  Console console(host);
  Spinner spinner;
  std::string drawn;
  // The ninth step takes phase 8 to 9, which wraps to 1 and draws the first glyph again.
  for (int step = 0; step < 9; ++step) {
    spinnerStep(console, spinner, 21, 7);
    drawn.push_back(static_cast<char>(screenCell(console.screen(), 21, 7)));
  }
  EXPECT_EQ(drawn, "|/-\\|/-\\|");
  EXPECT_EQ(console.screen().column, 22);  // the line is not ended
  EXPECT_EQ(console.screen().row, 7);
}

}  // namespace
}  // namespace dtw
