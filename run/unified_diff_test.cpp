/*
 * Tests the diff in two ways: short texts against their exact output, and a long generated pair
 * whose diff is parsed and applied to the first text, which must give the second. The applying
 * helper works on lines as visibleLines returns them, so line-end marks are compared too. A last
 * test feeds VisibleLines a few bytes at a time, since a CR that ends one read is judged only by
 * the next.
 */
#include "run/unified_diff.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

TEST(UnifiedDiff, HunksAsTheyHaveAlwaysBeenWritten) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    std::string hunks;  // below the "---" and "+++" lines
  };
  const std::string twelve = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n";
  const Case cases[] = {
      {"a count line put in", "A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n",
       "A\r\nB\r\nC\r\nD\r\nx\r\nE\r\nF\r\nG\r\nH\r\n",
       "@@ -2,7 +2,8 @@\n B\n C\n D\n+x\n E\n F\n G\n H\n"},
      {"at the start", "A\r\nB\r\n", "x\r\nA\r\nB\r\n", "@@ -1,2 +1,3 @@\n+x\n A\n B\n"},
      {"a last line without its line end", "A\r\nB\r\nC", "A\r\nB\r\n",
       "@@ -1,3 +1,2 @@\n A\n B\n-C[no line end]\n"},
      {"four kept lines between two changes: one hunk", twelve,
       "1\r\n2\r\n3\r\nx\r\n5\r\n6\r\n7\r\n8\r\ny\r\n10\r\n11\r\n12\r\n",
       "@@ -1,12 +1,12 @@\n 1\n 2\n 3\n-4\n+x\n 5\n 6\n 7\n 8\n-9\n+y\n 10\n 11\n 12\n"},
      {"five: two", twelve, "1\r\n2\r\n3\r\nx\r\n5\r\n6\r\n7\r\n8\r\n9\r\ny\r\n11\r\n12\r\n",
       "@@ -1,7 +1,7 @@\n 1\n 2\n 3\n-4\n+x\n 5\n 6\n 7\n@@ -8,5 +8,5 @@\n 8\n 9\n-10\n+y\n 11\n "
       "12\n"},
      {"a file made", "", "A\r\n", "@@ -1,0 +1,1 @@\n+A\n"},
      {"a file emptied", "A\r\nB\r\n", "", "@@ -1,2 +1,0 @@\n-A\n-B\n"},
      {"a line moved", "X\r\nY\r\n", "Y\r\nX\r\n", "@@ -1,2 +1,2 @@\n-X\n Y\n+X\n"},
      {"a line end changed", "x\r\ny\n", "x\r\ny\r\n", "@@ -1,2 +1,2 @@\n x\n-y\u240A\n+y\n"},
      {"count lines beside blank lines", "E1\r\n\r\nE2\r\n\r\n",
       "E1\r\n [DL: 1]\r\n\r\nE2\r\n [DL: 2]\r\n\r\n",
       "@@ -1,4 +1,6 @@\n E1\n+ [DL: 1]\n \n E2\n+ [DL: 2]\n \n"},
      {"the same", "same\r\n", "same\r\n", ""},
  };
  for (const Case& c : cases) {
    // Equal texts must give an empty string, so the name lines are expected only above hunks.
    std::string expected = c.hunks.empty() ? "" : "--- old\n+++ new\n" + c.hunks;
    EXPECT_EQ(unifiedDiff(c.before, c.after, "old", "new"), expected) << c.what;
  }
}

// A diff's lines applied to the text before it: the text after, as lines.
std::vector<std::string> applied(const std::vector<std::string>& before, const std::string& diff) {
  std::vector<std::string> lines;
  std::size_t at = diff.find("\n@@ ");
  std::size_t next = 0;  // the next line of before to copy
  std::vector<std::string> after;
  while (at != std::string::npos) {
    ++at;
    std::size_t end = diff.find('\n', at);
    long long a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(std::sscanf(diff.c_str() + at, "@@ -%lld,%lld +%lld,%lld @@", &a, &b, &c, &d), 4);
    std::size_t start = a == 0 ? 0 : static_cast<std::size_t>(a - 1);
    EXPECT_GE(start, next) << "hunks out of order";
    while (next < start) after.push_back(before.at(next++));
    // The lines before the hunk are copied by now, so the header's new start can be checked: "+8"
    // needs seven lines in after.
    EXPECT_EQ(after.size(), static_cast<std::size_t>(c == 0 ? 0 : c - 1)) << diff.substr(at, 40);
    long long taken = 0, put = 0;
    // A line's first character is its mark, so '@' there can only open the next header, even if a
    // text line itself begins with one.
    for (at = end + 1; at < diff.size() && diff[at] != '@'; at = diff.find('\n', at) + 1) {
      std::string line = diff.substr(at + 1, diff.find('\n', at) - at - 1);
      if (diff[at] != '+') {
        EXPECT_EQ(before.at(next++), line);
        ++taken;
      }
      if (diff[at] != '-') {
        after.push_back(line);
        ++put;
      }
    }
    EXPECT_EQ(taken, b);
    EXPECT_EQ(put, d);
    // Back to the line feed before the next "@@", because the top of the loop moves one on.
    at = at < diff.size() ? at - 1 : std::string::npos;
  }
  while (next < before.size()) after.push_back(before[next++]);
  return after;
}

// A listing of a few thousand entries, every count line changed, and a
// stretch wider than the window matching is done in rewritten whole: read
// in pieces of a few bytes (a CR LF split between two), the diff turns the
// one text into the other, each hunk's counts its lines'.
TEST(UnifiedDiff, TurnsTheTextBeforeIntoTheTextAfterHoweverMuchChanges) {
  std::string before;
  std::string after;
  for (int i = 0; i < 3000; ++i) {
    std::string entry = "FILE" + std::to_string(i) + ".ZIP  a file\r\n";
    before += entry;
    after += entry;
    // Entry 1 has its count changed from 1 to 2, entry 3 only gains a count line, entry 5 only
    // loses one, and entry 15 has none in either text.
    if (i % 3 != 0) before += " [DL: " + std::to_string(i % 7) + "]\r\n";
    if (i % 5 != 0) after += " [DL: " + std::to_string(i % 7 + 1) + "]\r\n";
    if (i == 1000) {
      for (int k = 0; k < 700; ++k) before += "old text " + std::to_string(k) + "\r\n";
      for (int k = 0; k < 500; ++k) after += "new text " + std::to_string(k) + "\n";
    }
  }
  auto inPieces = [](const std::string& text) {
    // Each call gives a reader with its own offset, starting at 0, because the diff opens a text
    // more than once. The text is held by reference and must outlive the reader.
    return [&text]() -> ReadText {
      return [&text, at = std::size_t{0}](std::span<char> into) mutable -> std::size_t {
        std::size_t count = std::min<std::size_t>({into.size(), 7, text.size() - at});
        std::copy_n(text.data() + at, count, into.data());
        at += count;
        return count;
      };
    };
  };
  std::string diff;
  std::size_t writes = 0;
  writeUnifiedDiff(inPieces(before), inPieces(after), "old", "new", [&](std::string_view piece) {
    diff.append(piece);
    ++writes;
  });
  ASSERT_TRUE(diff.starts_with("--- old\n+++ new\n@@ -")) << diff.substr(0, 200);
  EXPECT_GT(writes, 1u);  // handed on as it is made, not whole at the end
  EXPECT_EQ(applied(visibleLines(before), diff), visibleLines(after));
}

TEST(VisibleLines, ALineEndSplitBetweenTwoReadsIsOneLineEnd) {
  const std::string text = "a\r\nb\rc\n\r\n\r";
  // Pieces of one or two bytes split both CR LF pairs; pieces of three split neither.
  for (std::size_t piece : {1u, 2u, 3u}) {
    VisibleLines lines([&, at = std::size_t{0}](std::span<char> into) mutable -> std::size_t {
      std::size_t count = std::min({into.size(), piece, text.size() - at});
      std::copy_n(text.data() + at, count, into.data());
      at += count;
      return count;
    });
    std::vector<std::string> got;
    std::string line;
    while (lines.next(line)) got.push_back(line);
    // The final CR becomes a lone one only once a read returns 0.
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b\u240D", "c\u240A", "", "\u240D"})) << piece;
  }
}

}  // namespace
}  // namespace dtw
