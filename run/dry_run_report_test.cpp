/*
 * Checks the two text functions of the report on literal strings, so no platform or run is needed.
 */
#include "run/dry_run_report.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

TEST(VisibleLines, ShowEveryLineEndButCrLfAndCodePage437AsUtf8) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // In "\r\r\n" the first CR ends a line of its own and the pair ends an empty one. The literal
  // after \x81 is split because "be" would be read as more hex digits.
  const Case cases[] = {
      {"", {}},
      {"a\r\n\r\nb", {"a", "", "b[no line end]"}},
      {"lf\ncr\rboth\r\n", {"lf\u240A", "cr\u240D", "both"}},
      {"\r\r\n", {"\u240D", ""}},
      {"\x81"
       "ber \xAB\x1A",
       {"\u00FCber \u00BD\u2192[no line end]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(visibleLines(c.bytes), c.lines) << c.bytes;
}

TEST(UnifiedDiff, ShowsALineEndThatChanged) {
  EXPECT_EQ(unifiedDiff("x\r\ny\n", "x\r\ny\r\n", "old", "new"),
            "--- old\n+++ new\n@@ -1,2 +1,2 @@\n x\n-y\u240A\n+y\n");
  EXPECT_EQ(unifiedDiff("same\r\n", "same\r\n", "old", "new"), "");
}

}  // namespace
}  // namespace dtw
