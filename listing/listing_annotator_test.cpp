#include "listing/listing_annotator.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/board.h"
#include "tests/support/board_files.h"

namespace dtw {
namespace {

using namespace dtw::testing;

struct ListingTest : ::testing::Test {
  Board board;
  MemoryPlatform& host = board.host;
  std::unique_ptr<StageContext> context = std::make_unique<StageContext>();
  CountStore store;
  const std::string listingPath = "FILES\\DIR1.txt";

  void SetUp() override {
    openConsole(context->console, host);
    bindStore(store, "DW-FILE.DAT");
    // An older program counted the empty name: no entry line finds it.
    // Names typed in other cases find the first record of their name
    // ignoring case, unless one has it exactly.
    board.writeStore({{"FILE1.ZIP", 5},
                      {"FILE3.ZIP", 2},
                      {"", 1},
                      {"file3.zip", 7},
                      {"Mixed.Zip", 4},
                      {"MIXED.ZIP", 6}});
    host.makeDirectory("FILES");
  }
  // How the annotation ended: -1 when it returned, else the exit code.
  int annotate(std::string_view directory = "FILES\\", int j = 1) {
    return exitCodeOf([&] { annotateListing(*context, store, directory, j); });
  }
  std::string row(int number) { return std::string(screenRow(context->console.screen, number)); }
  bool newFileLeft() { return board.exists("FILES\\DIR1.NEW"); }
};

struct Case {
  const char* what;
  std::string old;
  std::string annotated;
};

const std::string kLong = "FILE3.ZIP " + std::string(290, 'x');
const std::string kLongContinuation = " " + std::string(299, 'y');

const Case kCases[] = {
    {"a count line goes under the last continuation line",
     crlf({"FILE1.ZIP Desc text", " more desc", "FILE2.ZIP x"}),
     crlf({"FILE1.ZIP Desc text", " more desc", " [DL: 5]", "FILE2.ZIP x"})},
    {"an old count line is replaced where it stands", crlf({"FILE1.ZIP x", " [DL: 4]", " more"}),
     crlf({"FILE1.ZIP x", " [DL: 5]", " more"})},
    {"a count line with text after it is replaced whole",
     crlf({"FILE1.ZIP x", " [DL: 4] old text"}), crlf({"FILE1.ZIP x", " [DL: 5]"})},
    {"an absent file changes nothing", crlf({"FILE2.ZIP x", " [DL: 3]"}),
     crlf({"FILE2.ZIP x", " [DL: 3]"})},
    {"a zero count line is dropped", crlf({"FILE2.ZIP x", " [DL: 0]"}), crlf({"FILE2.ZIP x"})},
    {"the last entry gets its count line at the end", crlf({"FILE3.ZIP x"}),
     crlf({"FILE3.ZIP x", " [DL: 2]"})},
    {"an entry right after an entry", crlf({"FILE1.ZIP x", "FILE3.ZIP y"}),
     crlf({"FILE1.ZIP x", " [DL: 5]", "FILE3.ZIP y", " [DL: 2]"})},
    {"a header is looked up by its first word", crlf({"----- Utilities -----"}),
     crlf({"----- Utilities -----"})},
    {"dot lines are copied", crlf({"...", ". notes"}), crlf({"...", ". notes"})},
    {"an entry without a blank names no file", crlf({"FILE3.ZIP", "FILE1.ZIP", " [DL: 1]"}),
     crlf({"FILE3.ZIP", "FILE1.ZIP", " [DL: 1]"})},
    {"lower and mixed case find their record ignoring case",
     crlf({"file1.zip x", "File1.Zip y", "fILE3.ZIP z", "mixed.zip w"}),
     crlf({"file1.zip x", " [DL: 5]", "File1.Zip y", " [DL: 5]", "fILE3.ZIP z", " [DL: 2]",
           "mixed.zip w", " [DL: 4]"})},
    {"an exact name wins over one that differs in case",
     crlf({"file3.zip x", "FILE3.ZIP y", "MIXED.ZIP z", "Mixed.Zip w"}),
     crlf({"file3.zip x", " [DL: 7]", "FILE3.ZIP y", " [DL: 2]", "MIXED.ZIP z", " [DL: 6]",
           "Mixed.Zip w", " [DL: 4]"})},
    {"a name no record has in any case", crlf({"file2.zip x", "FILE1.ZIPX y", "file1.zi z"}),
     crlf({"file2.zip x", "FILE1.ZIPX y", "file1.zi z"})},
    {"only later count lines of a block stay, zeros go",
     crlf({"FILE1.ZIP x", " [DL: 4]", " [DL: 9]", " [DL: 0]", " more"}),
     crlf({"FILE1.ZIP x", " [DL: 5]", " [DL: 9]", " more"})},
    {"an empty line after an entry ends its block", crlf({"FILE1.ZIP x", "", "FILE2.ZIP y"}),
     crlf({"FILE1.ZIP x", " [DL: 5]", "", "FILE2.ZIP y"})},
    {"an empty line after a continuation line ends the block",
     crlf({"FILE1.ZIP x", " more", "", " [DL: 0]"}),
     crlf({"FILE1.ZIP x", " more", " [DL: 5]", ""})},
    {"bare LF and lone CR end lines too", "FILE1.ZIP x\n more\rFILE2.ZIP y\n",
     crlf({"FILE1.ZIP x", " more", " [DL: 5]", "FILE2.ZIP y"})},
    {"long lines are kept whole", crlf({kLong, kLongContinuation}),
     crlf({kLong, kLongContinuation, " [DL: 2]"})},
    {"a last line without its end gets one", "FILE1.ZIP x\r\n more",
     crlf({"FILE1.ZIP x", " more", " [DL: 5]"})},
    {"nothing after a Ctrl-Z is carried over", "FILE3.ZIP x\x1A[DL: 7]\r\nFILE1.ZIP z\r\n",
     crlf({"FILE3.ZIP x", " [DL: 2]"})},
    {"an empty listing becomes one empty line", "", crlf({""})},
    {"so does a lone Ctrl-Z", "\x1A", crlf({""})},
    // Listings that are already annotated, and near misses of them.
    {"an annotated listing comes out the same",
     crlf({"FILE1.ZIP x", " more", " [DL: 5]", "", "FILE2.ZIP y", "FILE3.ZIP z", " [DL: 2]"}),
     crlf({"FILE1.ZIP x", " more", " [DL: 5]", "", "FILE2.ZIP y", "FILE3.ZIP z", " [DL: 2]"})},
    {"an old count differs", crlf({"FILE3.ZIP z", " [DL: 1]"}), crlf({"FILE3.ZIP z", " [DL: 2]"})},
    {"a Ctrl-Z at the end differs", crlf({"FILE3.ZIP z", " [DL: 2]"}) + "\x1A",
     crlf({"FILE3.ZIP z", " [DL: 2]"})},
    {"bytes after a Ctrl-Z differ", crlf({"FILE2.ZIP z"}) + "\x1A" + "junk", crlf({"FILE2.ZIP z"})},
    {"a count line cut by a Ctrl-Z differs", "FILE3.ZIP z\r\n [DL: 2]\x1A",
     crlf({"FILE3.ZIP z", " [DL: 2]"})},
    {"LF endings differ", "FILE2.ZIP z\n", crlf({"FILE2.ZIP z"})},
    {"a missing last end differs", "FILE2.ZIP z", crlf({"FILE2.ZIP z"})},
    {"an empty line alone stays", crlf({""}), crlf({""})},
};

// Each listing is annotated with the erase of DIR1.NEW made to fail, so that
// when the annotator judges the new content the same as the old and leaves
// the listing alone, DIR1.NEW shows what it had written: the judgement is
// checked against the bytes, not against itself.
TEST_F(ListingTest, ListingsComeOutAnnotated) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    board.writeFile(listingPath, c.old);
    host.failOn(Op::Erase, 1, dos::kAccessDenied, "DIR1.NEW");
    int ended = annotate();
    bool leftAlone = ended == dos::kAccessDenied;
    ASSERT_TRUE(leftAlone || ended == -1) << ended;
    std::string written = board.file(leftAlone ? "FILES\\DIR1.NEW" : "FILES\\DIR1.txt");
    EXPECT_EQ(written, c.annotated);
    EXPECT_EQ(leftAlone, c.annotated == c.old);
    EXPECT_EQ(board.file(listingPath), leftAlone ? c.old : c.annotated);
    if (!leftAlone) {
      EXPECT_FALSE(newFileLeft());
    }
    host.remove("FILES\\DIR1.NEW");
  }
}

TEST_F(ListingTest, AnUnchangedListingKeepsItsFile) {
  std::string annotated = crlf({"FILE1.ZIP x", " [DL: 5]"});
  board.writeFile(listingPath, annotated);
  const Bytes* before = host.find(listingPath);
  EXPECT_EQ(annotate(), -1);
  EXPECT_EQ(board.file(listingPath), annotated);
  EXPECT_EQ(host.find(listingPath), before);  // the same file, never written
  EXPECT_FALSE(newFileLeft());
  for (const std::string& op : host.opTexts()) {
    EXPECT_EQ(op.find("sync"), std::string::npos) << op;
    EXPECT_EQ(op.find("replace"), std::string::npos) << op;
  }
}

TEST_F(ListingTest, TheNewListingTakesTheOldOnesPlaceAfterItIsDurable) {
  board.writeFile(listingPath, crlf({"FILE1.ZIP x"}));
  EXPECT_EQ(annotate(), -1);
  std::vector<std::string> fileOps;
  for (const std::string& op : host.opTexts()) {
    if (op.find("DIR1") != std::string::npos) fileOps.push_back(op);
  }
  std::vector<std::string> expected = {"open FILES\\DIR1.txt mode 40",
                                       "create FILES\\DIR1.NEW",
                                       "write FILES\\DIR1.NEW 23",
                                       "sync FILES\\DIR1.NEW",
                                       "close FILES\\DIR1.NEW",
                                       "close FILES\\DIR1.txt",
                                       "replace FILES\\DIR1.TXT by FILES\\DIR1.NEW"};
  EXPECT_EQ(fileOps, expected);
  // One file on disk, under the spelling it had.
  EXPECT_EQ(host.namesIn("FILES"), std::vector<std::string>{"DIR1.txt"});
}

TEST_F(ListingTest, RowsNineAndTenShowTheListingAndTurnOncePerPass) {
  std::string longDirectory = "FILES\\" + std::string(40, 'A') + "\\";
  host.makeDirectory(longDirectory);
  EXPECT_EQ(annotate(longDirectory, 2), -1);  // no such listing: only shown
  std::string longName = longDirectory + "DIR2.txt";
  EXPECT_EQ(row(9), " " + longName + std::string(79 - longName.size(), ' '));
  // Two passes: the lines read inside FILE1.ZIP's block do not turn it.
  board.writeFile(listingPath, crlf({"FILE1.ZIP x", " more", " [DL: 4]", "FILE2.ZIP y"}));
  EXPECT_EQ(annotate(), -1);
  EXPECT_EQ(row(9), " FILES\\DIR1.txt" + std::string(65, ' '));
  EXPECT_EQ(row(10).substr(0, 23), " Updating DIR-FILES [/]");
}

TEST_F(ListingTest, AMissingOrUnopenableListingIsPassedOverSilently) {
  host.makeDirectory("FILES\\DIR3.txt");
  EXPECT_EQ(annotate("NOWHERE\\", 1), -1);
  EXPECT_EQ(annotate("FILES\\", 2), -1);
  EXPECT_EQ(annotate("FILES\\", 3), -1);
  EXPECT_EQ(host.err, "");
  for (const std::string& op : host.opTexts())
    EXPECT_EQ(op.find("create"), std::string::npos) << op;
}

TEST_F(ListingTest, ADirectoryWhereTheNewListingGoesStopsWithCode5) {
  std::string old = crlf({"FILE1.ZIP x"});
  board.writeFile(listingPath, old);
  host.makeDirectory("FILES\\DIR1.NEW");
  EXPECT_EQ(annotate(), dos::kAccessDenied);
  EXPECT_EQ(board.file(listingPath), old);
  EXPECT_NE(host.out.find("Runtime error 005 at 0032:0001.\r\n"), std::string::npos);
  EXPECT_NE(host.err.find("DIR1.NEW"), std::string::npos);
}

// Each step of the replacement made to fail in turn: the run stops with that
// step's code and the old listing is still there, whole.
TEST_F(ListingTest, AFailureAtAnyStepLeavesTheOldListingWhole) {
  struct Fault {
    Op op;
    int code;
  } faults[] = {{Op::Create, dos::kAccessDenied},
                {Op::Write, dos::kDiskWriteError},
                {Op::Sync, dos::kGeneralFailure},
                {Op::Close, dos::kDiskWriteError},
                {Op::Replace, dos::kAccessDenied}};
  // Big enough for the write buffer to be flushed more than once.
  std::string old;
  for (int i = 0; i < 5000; ++i) old += crlf({"FILE1.ZIP entry " + std::to_string(i), " desc"});
  for (const Fault& fault : faults) {
    for (int nth = 1; nth <= (fault.op == Op::Write ? 3 : 1); ++nth) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(fault.op) << " #" << nth);
      board.writeFile(listingPath, old);
      host.failOn(fault.op, nth, fault.code, "DIR1");
      ListingTest::SetUp();  // a fresh console and store view
      EXPECT_EQ(annotate(), fault.code);
      EXPECT_EQ(board.file(listingPath), old);
    }
  }
}

TEST_F(ListingTest, AFailedReadOfTheOldListingStopsTheRun) {
  std::string old = crlf({"FILE1.ZIP x"});
  board.writeFile(listingPath, old);
  host.failOn(Op::Read, 1, dos::kGeneralFailure, "DIR1.txt");
  EXPECT_EQ(annotate(), dos::kGeneralFailure);
  EXPECT_EQ(board.file(listingPath), old);
}

}  // namespace
}  // namespace dtw
