#include "listing/entries_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dtw {
namespace {

std::vector<std::string> entriesAhead(const std::string& fill, std::size_t from) {
  std::vector<std::string> names;
  forEachEntryAhead(std::span(reinterpret_cast<const std::uint8_t*>(fill.data()), fill.size()),
                    from, [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

// Every line start after the line being read, wherever it falls among the
// 16 bytes looked at at once: the entries' names, and nothing of the lines
// that name no file a record can have.
TEST(EntriesAhead, TheNamesOfTheEntryLinesAfterTheOneBeingRead) {
  const std::string lines =
      "FILE1.ZIP  123 a file\r\n"
      " continued FILE2.ZIP\r\n"
      ".dotted line\r\n"
      "\r\n"
      "\n"
      "ABCDEFGH.ZIP x\r\n"
      "ABCDEFGHI.ZIP name longer than a record's\r\n"
      "a.b x\n"
      "NOBLANK.ZIP\r\n"
      "CR.ZIP\rNOT.ZIP y\r\n"
      "CUT.ZIP";
  const std::vector<std::string> expected{"FILE1.ZIP", "ABCDEFGH.ZIP", "a.b"};
  for (std::size_t pad = 0; pad < 32; ++pad) {
    SCOPED_TRACE(pad);
    // The line being read: from stands in it, past its start.
    std::string fill = "SHOWN.ZIP " + std::string(pad, 'x') + "\r\n" + lines;
    EXPECT_EQ(entriesAhead(fill, 3), expected);
  }
  EXPECT_EQ(entriesAhead("\nLAST.ZIP x", 0), std::vector<std::string>{"LAST.ZIP"});
  EXPECT_EQ(entriesAhead("ONE.ZIP x\r\n", 0), std::vector<std::string>{});
}

}  // namespace
}  // namespace dtw
