#include "fileio/replacement.h"

#include <gtest/gtest.h>

#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

constexpr FailureSite kCreate{0x0099'0001, "create", ""};
constexpr FailureSite kWrite{0x0099'0002, "write", ""};
constexpr FailureSite kFlush{0x0099'0003, "flush", ""};
constexpr FailureSite kClose{0x0099'0004, "close", ""};
constexpr FailureSite kReplace{0x0099'0005, "replace", ""};
constexpr FailureSite kErase{0x0099'0006, "erase", ""};
constexpr ReplacementSites kSites{kCreate, kWrite, kFlush, kClose, kReplace, kErase};
constexpr ReplacementSites kSitesNamingBoth{kCreate,  kWrite, kFlush, kClose,
                                            kReplace, kErase, true};

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct ReplacementTest : ::testing::Test {
  Board board;
  MemoryPlatform& host = board.host;
  Console console;

  void SetUp() override {
    openConsole(console, host);
    board.writeFile("X.DAT", "old");
  }
  // Writes "new" in two parts and commits or discards; -1 when it returned.
  int replace(const ReplacementSites& sites, bool keep, std::vector<std::string>& hooked) {
    return exitCodeOf([&] {
      Replacement r = beginReplacement(host, console, "X.NEW", "X.DAT", sites);
      writeReplacement(host, console, r, bytesOf("ne"));
      writeReplacement(host, console, r, bytesOf("w"));
      auto hook = [&] { hooked = host.opTexts(); };
      if (keep) {
        commitReplacement(host, console, r, hook);
      } else {
        discardReplacement(host, console, r, hook);
      }
    });
  }
};

TEST_F(ReplacementTest, TheNewFileIsWrittenWholeAndFlushedBeforeItTakesThePlace) {
  std::vector<std::string> hooked;
  EXPECT_EQ(replace(kSites, true, hooked), -1);
  const std::vector<std::string> closed{"create X.NEW", "write X.NEW 2", "write X.NEW 1",
                                        "sync X.NEW", "close X.NEW"};
  EXPECT_EQ(hooked, closed) << "the caller's step runs once X.NEW is closed";
  std::vector<std::string> all = closed;
  all.push_back("replace X.DAT by X.NEW");
  EXPECT_EQ(host.opTexts(), all);
  EXPECT_EQ(board.file("X.DAT"), "new");
  EXPECT_FALSE(board.exists("X.NEW"));
}

TEST_F(ReplacementTest, ADiscardedReplacementLeavesTheFileUntouched) {
  std::vector<std::string> hooked;
  EXPECT_EQ(replace(kSites, false, hooked), -1);
  EXPECT_EQ(hooked.back(), "close X.NEW");
  EXPECT_EQ(host.opTexts().back(), "erase X.NEW");
  EXPECT_EQ(board.file("X.DAT"), "old");
  EXPECT_FALSE(board.exists("X.NEW"));
}

TEST_F(ReplacementTest, AStaleNewFileIsRemovedBeforeTheNewOneIsMade) {
  board.writeFile("X.NEW", "stale and longer");
  std::vector<std::string> hooked;
  EXPECT_EQ(replace(kSites, true, hooked), -1);
  const std::vector<std::string> made{"create X.NEW", "erase X.NEW", "create X.NEW",
                                      "write X.NEW 2"};
  ASSERT_GE(hooked.size(), made.size());
  EXPECT_EQ(std::vector<std::string>(hooked.begin(), hooked.begin() + 4), made);
  EXPECT_EQ(board.file("X.DAT"), "new");
  EXPECT_FALSE(board.exists("X.NEW"));
}

TEST_F(ReplacementTest, AFailureStopsAtTheCallersSiteInTheCallersWords) {
  struct Case {
    Op op;
    bool keep;
    const ReplacementSites* sites;
    const char* report;
    const char* line;
    bool stale = false;  // an X.NEW of an earlier stop stands there
  };
  const Case cases[] = {
      {Op::Create, true, &kSites, "0099:0001", "cannot create X.NEW"},
      // A stale X.NEW that cannot be removed: the new one cannot be made.
      {Op::Erase, true, &kSites, "0099:0001", "cannot create X.NEW", true},
      {Op::Write, true, &kSites, "0099:0002", "cannot write X.NEW"},
      {Op::Sync, true, &kSites, "0099:0003", "cannot flush X.NEW"},
      {Op::Close, true, &kSites, "0099:0004", "cannot close X.NEW"},
      {Op::Close, false, &kSites, "0099:0004", "cannot close X.NEW"},
      {Op::Erase, false, &kSites, "0099:0006", "cannot erase X.NEW"},
      {Op::Replace, true, &kSites, "0099:0005", "cannot replace X.DAT"},
      {Op::Replace, true, &kSitesNamingBoth, "0099:0005", "cannot replace X.DAT by X.NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host.endProcess();  // each case a process of its own
    host.out.clear();
    host.err.clear();
    openConsole(console, host);
    // What the case before left at X.NEW is this case's to choose.
    if (c.stale) {
      board.writeFile("X.NEW", "stale");
    } else if (board.exists("X.NEW")) {
      ASSERT_TRUE(host.eraseFile("X.NEW").ok());
    }
    host.failOn(c.op, 1, dos::kAccessDenied, "X.");
    std::vector<std::string> hooked;
    int code = exitCodeOf([&] {
      Replacement r = beginReplacement(host, console, "X.NEW", "X.DAT", *c.sites);
      writeReplacement(host, console, r, bytesOf("new"));
      if (c.keep) {
        commitReplacement(host, console, r);
      } else {
        discardReplacement(host, console, r);
      }
    });
    EXPECT_EQ(code, dos::kAccessDenied);
    EXPECT_NE(host.out.find(std::string("Runtime error 005 at ") + c.report + "."),
              std::string::npos)
        << host.out;
    EXPECT_EQ(host.err.rfind(std::string("downtallywarden: ") + c.line, 0), 0u) << host.err;
    EXPECT_EQ(board.file("X.DAT"), "old");
  }
}

}  // namespace
}  // namespace dtw
