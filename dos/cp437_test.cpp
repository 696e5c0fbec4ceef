#include "dos/cp437.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

TEST(TerminalText, ShowsControlsInCaretFormAndTheBoardsBytesAsTheirGlyphs) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"DIR1.TXT", "DIR1.TXT"},
      // A screen clear in a name, a tab, DEL and NUL are shown, not obeyed.
      {std::string("A\x1B[2JB\t\x7F\0", 9), "A^[[2JB^I^?^@"},
      // Code page 437 from CONFER.CFG or the store: not UTF-8, so glyphs.
      {"\x81"
       "BER\xAB.ZIP",
       "\u00FCBER\u00BD.ZIP"},
      {"C:\\\x9A\x1B", "C:\\\u00DC^["},
      // A host path in UTF-8 stays as it is; its controls still do not pass.
      {"/srv/b\u00FChne/\x1B", "/srv/b\u00FChne/^["},
      // Not UTF-8: a lead byte cut short, an overlong form, a surrogate.
      {"\xC3", "\u251C"},
      {"\xC0\xAF", "\u2514\u00BB"},
      {"\xED\xA0\x80", "\u03C6\u00E1\u00C7"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalText(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace dtw
