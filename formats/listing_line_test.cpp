#include "formats/listing_line.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

// Only a count line as a run writes it reads as a count; a store rebuilt
// from a line that merely begins like one would take a wrong number.
TEST(CountLine, ReadsTheDigitsUpToTheBracket) {
  struct Case {
    std::string_view line;
    std::optional<std::int16_t> downloads;
  };
  const Case cases[] = {
      {" [DL: 12]", 12},
      {" [DL: 0]", 0},
      {" [DL: 7] and a note after it", 7},
      {" [DL: 99999]", 32767},
      {" [DL: 000000000000000000000042]", 42},
      {" [DL: ]", std::nullopt},
      {" [DL: -3]", std::nullopt},
      {" [DL: 1x]", std::nullopt},
      {" [DL: 12", std::nullopt},
      {"[DL: 12]", std::nullopt},
      {"  [DL: 12]", std::nullopt},
      {" [dl: 12]", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countLineDownloads(c.line), c.downloads) << c.line;
  }
}

TEST(EntryLine, TheNameIsTheTextBeforeTheFirstBlank) {
  EXPECT_EQ(entryFileName("PKZ.ZIP  1024  Compressor", false), "PKZ.ZIP");
  EXPECT_EQ(entryFileName("NOBLANK.ZIP", false), "");
  EXPECT_EQ(entryFileName("LONGHEAD", true), "LONGHEAD");  // its blank beyond the head
  EXPECT_TRUE(isEntryLine("A.ZIP 1"));
  EXPECT_FALSE(isEntryLine(" [DL: 1]"));
  EXPECT_FALSE(isEntryLine(".comment"));
  EXPECT_FALSE(isEntryLine(""));
}

}  // namespace
}  // namespace dtw
