#include "counting/download_line.h"

#include <gtest/gtest.h>

#include <string>

namespace dtw {
namespace {

const std::string kStamp = "2024-03-01 12:00:05";  // 19 characters, as the board writes them

struct ParseCase {
  std::string line;
  std::string stamp, fileName;
  int conference;
};

TEST(DownloadLine, TakesStampNameAndConference) {
  const std::string s = kStamp;
  const ParseCase cases[] = {
      {s + " down FILE.ZIP conf:12 x", s, "FILE.ZIP", 12},
      {s + " John Smith down FILE.ZIP conf:3 cps:1200", s, "FILE.ZIP", 3},
      {s + " down ABCDEFGHIJKLMN conf:1 ", s, "ABCDEFGHIJKL", 1},  // 14 kept as 12
      {s + " down FILE.ZIP conf:7", s, "FILE.ZIP", 0},             // no blank after the 7
      {s + " Sundowner down FILE.ZIP conf:3 ", s, "FILE.ZIP", 3},
      {s + " Sundown down FILE.ZIP conf:3 ", s, "FILE.ZIP", 3},
      {s + " Bowie saw dow down W.ZIP conf:4 ", s, "W.ZIP", 4},  // "w"s before the word
      {s + " down A.ZIP conf:1234 ", s, "A.ZIP", 123},           // the text is cut to 3
      {s + " down A.ZIP conf:300 ", s, "A.ZIP", 44},             // low 8 bits
      {s + " down A.ZIP conf:-1 ", s, "A.ZIP", 255},
      {s + " down A.ZIP conf:$1F ", s, "A.ZIP", 31},
      {s + " down A.ZIP conf:7a ", s, "A.ZIP", 0},
      {s + " down A.ZIP conf: 7 ", s, "A.ZIP", 0},                    // empty conference text
      {s + " down A.ZIP conf:2 conf:9 ", s, "A.ZIP", 2},              // the first "conf:" governs
      {s + " down A.ZIP at 12:30 cnf: onf: conf:6 ", s, "A.ZIP", 6},  // colons before it
      {s + " down ABCDEFGHIJKL conf:8 ", s, "ABCDEFGHIJKL", 8},       // blank right after 12
      {s + " down ABCDEFGHIJKLMNOPQRST x", s, "ABCDEFGHIJKL", 0},
      {s + " down A.ZIP 42 x", s, "A.ZIP", 0},  // no "conf:": from the 5th character
      {s + " down B.Z 42 x", s, "B.Z", 42},
      {"x down A.ZIP conf:2 ", "x down A.ZIP conf:2", "A.ZIP", 2},  // whole line when shorter
      {"short down F conf:1 ", "short down F conf:1", "F", 1},
      {" down F.ZIP conf:9 ", " down F.ZIP conf:9 ", "F.ZIP", 9},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<DownloadLine> parsed = parseDownloadLine(c.line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->stamp, c.stamp);
    EXPECT_EQ(parsed->fileName, c.fileName);
    EXPECT_EQ(parsed->conference, c.conference);
  }
}

TEST(DownloadLine, OnlyABlankDownBlankAndANameMakeADownload) {
  const std::string s = kStamp;
  const std::string notDownloads[] = {
      s + " download FILE.ZIP conf:1 ",
      s + " Sundowner downloaded FILE.ZIP conf:1 ",
      s + " down\tFILE.ZIP conf:1 ",
      s + " DOWN FILE.ZIP conf:1 ",
      "down FILE.ZIP conf:1 ",
      s + " up FILE.ZIP conf:1 down",
      s + " dowwn w dow n",
      "w",
      " down",
      "",
      // No name: a second blank after "down", or no blank after the name.
      s + " down  FILE.ZIP conf:5 ",
      s + " down FILE.ZIP",
      s + " down ABCDEFGHIJKLMNOPQRST",
      s + " down ",
      s + " Sundown FILE.ZIP down  A.ZIP conf:1 ",
  };
  for (const std::string& line : notDownloads) {
    EXPECT_FALSE(parseDownloadLine(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace dtw
