/*
 * Runs replacements against an in-memory host and checks three things: the order of host calls,
 * the removal of a leftover new file, and the report made when a step fails. Each test runs its
 * steps inside exitCodeOf, which gives -1 when they reach the end and the exit code when the run
 * stops. The recorded operations and the file contents then show what happened.
 */
#include "fileio/replacement.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// The five sites differ in their last digits, so the address in a report tells which step stopped
// the run: 0x0099'0003 is printed as 0099:0003.
constexpr FailureSite kCreate{0x0099'0001, "create", ""};
constexpr FailureSite kWrite{0x0099'0002, "write", ""};
constexpr FailureSite kFlush{0x0099'0003, "flush", ""};
constexpr FailureSite kClose{0x0099'0004, "close", ""};
constexpr FailureSite kReplace{0x0099'0005, "replace", ""};
constexpr ReplacementSites kSites{kCreate, kWrite, kFlush, kClose, kReplace};
constexpr ReplacementSites kSitesNamingBoth{kCreate, kWrite, kFlush, kClose, kReplace, true};

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The context works on the host inside board, so board is declared first and thus destroyed last.
struct ReplacementTest : ::testing::Test {
  Board board;
  MemoryPlatform& host = board.host;
  // 20 KB of buffers: kept off the stack.
  std::unique_ptr<StageContext> context = std::make_unique<StageContext>(host);

  void SetUp() override { board.writeFile("X.DAT", "old"); }
};

TEST_F(ReplacementTest, TheNewFileIsWrittenWholeAndFlushedBeforeItTakesThePlace) {
  int code = exitCodeOf([&] {
    Replacement r = beginReplacement(*context, "X.NEW", "X.DAT", kSites);
    writeReplacement(*context, r, bytesOf("ne"));
    writeReplacement(*context, r, bytesOf("w"));
    commitReplacement(*context, r);
  });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(host.opTexts(),
            (std::vector<std::string>{"create X.NEW", "write X.NEW 2", "write X.NEW 1",
                                      "sync X.NEW", "close X.NEW", "replace X.DAT by X.NEW"}));
  EXPECT_EQ(board.file("X.DAT"), "new");
  EXPECT_FALSE(board.exists("X.NEW"));
}

TEST_F(ReplacementTest, AStaleNewFileIsRemovedBeforeTheNewOneIsMade) {
  // Longer than the "new" written later, so old bytes left in the file would show in the content
  // check.
  board.writeFile("X.NEW", "stale and longer");
  int code = exitCodeOf([&] {
    Replacement r = beginReplacement(*context, "X.NEW", "X.DAT", kSites);
    writeReplacement(*context, r, bytesOf("new"));
    commitReplacement(*context, r);
  });
  EXPECT_EQ(code, -1);
  // The first create is recorded although it fails on the stale file; the erase and second create
  // are createOwnFile's answer to it.
  const std::vector<std::string> made{"create X.NEW", "erase X.NEW", "create X.NEW",
                                      "write X.NEW 3"};
  const std::vector<std::string> ops = host.opTexts();
  // Guards the begin() + 4 below, which would run past the end of a shorter list.
  ASSERT_GE(ops.size(), made.size());
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 4), made);
  EXPECT_EQ(board.file("X.DAT"), "new");
  EXPECT_FALSE(board.exists("X.NEW"));
}

TEST_F(ReplacementTest, AFailureStopsAtTheCallersSiteInTheCallersWords) {
  struct Case {
    Op op;
    const ReplacementSites* sites;
    const char* report;
    const char* line;
    bool stale = false;  // an X.NEW of an earlier stop stands there
  };
  const Case cases[] = {
      {Op::Create, &kSites, "0099:0001", "cannot create X.NEW"},
      // A stale X.NEW that cannot be removed: the new one cannot be made.
      {Op::Erase, &kSites, "0099:0001", "cannot create X.NEW", true},
      {Op::Write, &kSites, "0099:0002", "cannot write X.NEW"},
      {Op::Sync, &kSites, "0099:0003", "cannot flush X.NEW"},
      {Op::Close, &kSites, "0099:0004", "cannot close X.NEW"},
      {Op::Replace, &kSites, "0099:0005", "cannot replace X.DAT"},
      {Op::Replace, &kSitesNamingBoth, "0099:0005", "cannot replace X.DAT by X.NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host.endProcess();  // each case a process of its own
    host.out.clear();
    host.err.clear();
    // A fresh context keeps console, spinner and buffer state of the stopped case out of this one.
    context = std::make_unique<StageContext>(host);
    // What the case before left at X.NEW is this case's to choose.
    if (c.stale) {
      board.writeFile("X.NEW", "stale");
    } else if (board.exists("X.NEW")) {
      ASSERT_TRUE(host.eraseFile("X.NEW").ok());
    }
    // Set only after the leftover is dealt with, so the setup's own file calls come before the
    // planned failure.
    host.failOn(c.op, 1, dos::kAccessDenied, "X.");
    int code = exitCodeOf([&] {
      Replacement r = beginReplacement(*context, "X.NEW", "X.DAT", *c.sites);
      writeReplacement(*context, r, bytesOf("new"));
      commitReplacement(*context, r);
    });
    // The code the host reports is also the exit code, and appears as 005 in the runtime error
    // line.
    EXPECT_EQ(code, dos::kAccessDenied);
    EXPECT_NE(host.out.find(std::string("Runtime error 005 at ") + c.report + "."),
              std::string::npos)
        << host.out;
    // rfind from position 0 gives 0 only when the error text begins with this line; what follows
    // is not compared.
    EXPECT_EQ(host.err.rfind(std::string("downtallywarden: ") + c.line, 0), 0u) << host.err;
    // SetUp writes X.DAT once for the whole loop, so it has to come through each failure
    // untouched, even one at the replace step itself.
    EXPECT_EQ(board.file("X.DAT"), "old");
  }
}

}  // namespace
}  // namespace dtw
