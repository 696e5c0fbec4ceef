/*
 * Checks the order of host operations in a replacement, the target's contents afterwards, and the
 * words and location of each failure report. The fixture puts "old" in X.DAT and tries to replace
 * it with "new" by way of X.NEW, on a fake host that logs its operations. The bytes left in X.DAT
 * then show whether the replacement took place.
 */
#include "context/replacement.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// Each site has its own low half, 0001 to 0006, so the location in a report tells which step
// failed.
constexpr FailureSite kCreate{0x0099'0001, "create", ""};
constexpr FailureSite kWrite{0x0099'0002, "write", ""};
constexpr FailureSite kFlush{0x0099'0003, "flush", ""};
constexpr FailureSite kClose{0x0099'0004, "close", ""};
constexpr FailureSite kReplace{0x0099'0005, "replace", ""};
constexpr FailureSite kErase{0x0099'0006, "erase", ""};
constexpr ReplacementSites kSites{kCreate, kWrite, kFlush, kClose, kReplace, kErase};
// Differs from kSites only in the last flag, which puts both file names into the replace message.
constexpr ReplacementSites kSitesNamingBoth{kCreate,  kWrite, kFlush, kClose,
                                            kReplace, kErase, true};

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct ReplacementTest : ::testing::Test {
  ScratchDir dir;
  FakePlatform host{dir.path};
  Console console;

  void SetUp() override {
    openConsole(console, host);
    writeFileBytes(dir.path / "X.DAT", "old");
  }
  // Writes "new" in two parts and commits or discards; -1 when it returned.
  int replace(const ReplacementSites& sites, bool keep, std::vector<std::string>& hooked) {
    return exitCodeOf([&] {
      Replacement r = beginReplacement(console, "X.NEW", "X.DAT", sites);
      writeReplacement(console, r, bytesOf("ne"));
      writeReplacement(console, r, bytesOf("w"));
      // Copies the log as it stands when the hook is called, so a test can see which operations
      // came before it.
      auto hook = [&] { hooked = host.ops; };
      if (keep) {
        commitReplacement(console, r, hook);
      } else {
        discardReplacement(console, r, hook);
      }
    });
  }
};

TEST_F(ReplacementTest, TheNewFileIsWrittenWholeAndFlushedBeforeItTakesThePlace) {
  std::vector<std::string> hooked;
  EXPECT_EQ(replace(kSites, true, hooked), -1);
  // The sizes 2 and 1 are the parts "ne" and "w", each logged as a write of its own.
  const std::vector<std::string> closed{"create X.NEW", "write X.NEW 2", "write X.NEW 1",
                                        "sync X.NEW", "close X.NEW"};
  EXPECT_EQ(hooked, closed) << "the caller's step runs once X.NEW is closed";
  std::vector<std::string> all = closed;
  all.push_back("replace X.DAT by X.NEW");
  // Comparing the whole log also proves that nothing follows the replace.
  EXPECT_EQ(host.ops, all);
  EXPECT_EQ(readFileBytes(dir.path / "X.DAT"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "X.NEW"));
}

TEST_F(ReplacementTest, ADiscardedReplacementLeavesTheFileUntouched) {
  std::vector<std::string> hooked;
  EXPECT_EQ(replace(kSites, false, hooked), -1);
  EXPECT_EQ(hooked.back(), "close X.NEW");
  EXPECT_EQ(host.ops.back(), "erase X.NEW");
  EXPECT_EQ(readFileBytes(dir.path / "X.DAT"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "X.NEW"));
}

// Fails one operation per case. The exit code, the location on stdout and the line on stderr must
// all belong to that step, and X.DAT must still hold "old".
TEST_F(ReplacementTest, AFailureStopsAtTheCallersSiteInTheCallersWords) {
  struct Case {
    Op op;
    bool keep;
    const ReplacementSites* sites;
    const char* report;
    const char* line;
  };
  // Close is listed with keep both true and false, since a commit and a discard both close the new
  // file. Replace is listed twice, once for each form of the message.
  const Case cases[] = {
      {Op::Create, true, &kSites, "0099:0001", "cannot create X.NEW"},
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
    // A new host for each case keeps the output of earlier cases out of the searches below.
    FakePlatform faulty{dir.path};
    // Points the shared console at this host; it would otherwise go on calling the previous one.
    openConsole(console, faulty);
    faulty.failOn(c.op, 1, dos::kAccessDenied, "X.");
    std::vector<std::string> hooked;
    int code = exitCodeOf([&] {
      Replacement r = beginReplacement(console, "X.NEW", "X.DAT", *c.sites);
      writeReplacement(console, r, bytesOf("new"));
      if (c.keep) {
        commitReplacement(console, r);
      } else {
        discardReplacement(console, r);
      }
    });
    EXPECT_EQ(code, dos::kAccessDenied);
    // Searched for anywhere in the output, because finishScreen may write the screen ahead of the
    // report.
    EXPECT_NE(faulty.out.find(std::string("Runtime error 005 at ") + c.report + "."),
              std::string::npos)
        << faulty.out;
    // rfind from position 0 tests only the start of the text, so a host path or host message may
    // follow.
    EXPECT_EQ(faulty.err.rfind(std::string("downtallywarden: ") + c.line, 0), 0u) << faulty.err;
    EXPECT_EQ(readFileBytes(dir.path / "X.DAT"), "old");
  }
}

}  // namespace
}  // namespace dtw
