#include "listing/listing_annotator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#ifndef _WIN32
#include "platform/posix_platform.h"
#endif
#include "tests/support/board.h"
#include "tests/support/board_files.h"
#include "tests/support/scratch_dir.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// One listing annotated and put in place at once, as a walk of one listing.
void annotateAlone(StageContext& context, CountStore& store, std::string_view directory, int j) {
  ListingWalk walk;
  annotateListing(context, store, directory, j, walk);
  commitListings(context, store, walk);
}

struct ListingTest : ::testing::Test {
  Board board;
  MemoryPlatform& host = board.host;
  std::unique_ptr<StageContext> context = std::make_unique<StageContext>(host);
  CountStore store;
  const std::string listingPath = "FILES\\DIR1.txt";

  void SetUp() override {
    store.bind(*context, "DW-FILE.DAT");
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
    return exitCodeOf([&] { annotateAlone(*context, store, directory, j); });
  }
  std::string row(int number) { return std::string(screenRow(context->console.screen(), number)); }
  bool newFileLeft() { return board.exists("FILES\\DIR1.NEW"); }
};

struct Case {
  const char* what;
  std::string old;
  std::string annotated;
};

const std::string kLong = "FILE3.ZIP " + std::string(290, 'x');
const std::string kLongContinuation = " " + std::string(299, 'y');
// Longer than the read buffer and the write buffer both.
const std::string kHuge = std::string(300000, 'h');
const std::string kNoBlankName = std::string(300, 'N');

// Many annotated entries: more than the write buffer holds.
std::string annotatedEntries(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "FILE1.ZIP entry " + std::to_string(i) + "\r\n [DL: 5]\r\n";
  return text;
}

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
    // A block holds one count line: its first, and later ones are dropped.
    {"later count lines of a block are dropped",
     crlf({"FILE1.ZIP x", " [DL: 4]", " [DL: 9]", " [DL: 0]", " more"}),
     crlf({"FILE1.ZIP x", " [DL: 5]", " more"})},
    {"also after a continuation line, up to the next entry",
     crlf({"FILE1.ZIP x", " [DL: 4]", " more", " [DL: 9]", "FILE3.ZIP y", " [DL: 8]", " [DL: 2]"}),
     crlf({"FILE1.ZIP x", " [DL: 5]", " more", "FILE3.ZIP y", " [DL: 2]"})},
    {"a block already annotated loses a pasted second count",
     crlf({"FILE1.ZIP x", " [DL: 5]", " [DL: 3]"}), crlf({"FILE1.ZIP x", " [DL: 5]"})},
    {"an absent file keeps its first count line alone",
     crlf({"FILE2.ZIP x", " [DL: 3]", " [DL: 4]"}), crlf({"FILE2.ZIP x", " [DL: 3]"})},
    {"a zero first count line goes with the later ones",
     crlf({"FILE2.ZIP x", " [DL: 0]", " [DL: 3]"}), crlf({"FILE2.ZIP x"})},
    {"count lines in no entry's block stay", crlf({"", " [DL: 3]", " [DL: 4]", ". x", " [DL: 6]"}),
     crlf({"", " [DL: 3]", " [DL: 4]", ". x", " [DL: 6]"})},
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
    // The text before the first Ctrl-Z is annotated; the rest follows it
    // byte for byte, whatever it holds.
    {"what follows a Ctrl-Z is carried over as it is", "FILE3.ZIP x\x1A[DL: 7]\r\nFILE1.ZIP z\r\n",
     crlf({"FILE3.ZIP x", " [DL: 2]"}) + "\x1A[DL: 7]\r\nFILE1.ZIP z\r\n"},
    {"a closing Ctrl-Z stays after the new count line", crlf({"FILE3.ZIP z"}) + "\x1A",
     crlf({"FILE3.ZIP z", " [DL: 2]"}) + "\x1A"},
    {"a tail longer than every buffer is carried over whole",
     crlf({"FILE3.ZIP z"}) + "\x1A" + annotatedEntries(8000) + std::string(70000, '\x1A'),
     crlf({"FILE3.ZIP z", " [DL: 2]"}) + "\x1A" + annotatedEntries(8000) +
         std::string(70000, '\x1A')},
    {"an empty listing becomes one empty line", "", crlf({""})},
    {"so does the text before a lone Ctrl-Z", "\x1A", crlf({""}) + "\x1A"},
    // Listings that are already annotated, and near misses of them.
    {"an annotated listing comes out the same",
     crlf({"FILE1.ZIP x", " more", " [DL: 5]", "", "FILE2.ZIP y", "FILE3.ZIP z", " [DL: 2]"}),
     crlf({"FILE1.ZIP x", " more", " [DL: 5]", "", "FILE2.ZIP y", "FILE3.ZIP z", " [DL: 2]"})},
    {"an old count differs", crlf({"FILE3.ZIP z", " [DL: 1]"}), crlf({"FILE3.ZIP z", " [DL: 2]"})},
    {"a Ctrl-Z at the end is the same", crlf({"FILE3.ZIP z", " [DL: 2]"}) + "\x1A",
     crlf({"FILE3.ZIP z", " [DL: 2]"}) + "\x1A"},
    {"so are bytes after a Ctrl-Z", crlf({"FILE2.ZIP z"}) + "\x1A" + "junk\r\nFILE3.ZIP z",
     crlf({"FILE2.ZIP z"}) + "\x1A" + "junk\r\nFILE3.ZIP z"},
    {"and a tail longer than every buffer",
     annotatedEntries(8000) + "\x1A" + annotatedEntries(8000),
     annotatedEntries(8000) + "\x1A" + annotatedEntries(8000)},
    {"a count line cut by a Ctrl-Z differs", "FILE3.ZIP z\r\n [DL: 2]\x1A",
     crlf({"FILE3.ZIP z", " [DL: 2]"}) + "\x1A"},
    {"LF endings differ", "FILE2.ZIP z\n", crlf({"FILE2.ZIP z"})},
    {"a missing last end differs", "FILE2.ZIP z", crlf({"FILE2.ZIP z"})},
    {"an empty line alone stays", crlf({""}), crlf({""})},
    // Lines of any length go through piece by piece.
    {"a huge entry line gets its count", crlf({"FILE3.ZIP " + kHuge}),
     crlf({"FILE3.ZIP " + kHuge, " [DL: 2]"})},
    {"a huge continuation line is copied", crlf({"FILE1.ZIP x", " " + kHuge}),
     crlf({"FILE1.ZIP x", " " + kHuge, " [DL: 5]"})},
    {"a huge count line is replaced whole", crlf({"FILE1.ZIP x", " [DL: 4] " + kHuge}),
     crlf({"FILE1.ZIP x", " [DL: 5]"})},
    {"a huge line that starts like a zero count line stays", crlf({" [DL: 0]" + kHuge}),
     crlf({" [DL: 0]" + kHuge})},
    {"a huge line ended by a bare LF differs", "FILE2.ZIP " + kHuge + "\n",
     crlf({"FILE2.ZIP " + kHuge})},
    {"a long name with no blank at all names no file", crlf({kNoBlankName}), crlf({kNoBlankName})},
    {"a long name with a blank after it is its first 255 characters", crlf({kNoBlankName + " x"}),
     crlf({kNoBlankName + " x"})},
    {"a huge annotated listing comes out the same", annotatedEntries(8000), annotatedEntries(8000)},
    {"a change far into a listing keeps what stood before it",
     annotatedEntries(8000) + crlf({"FILE3.ZIP last", " [DL: 7]"}),
     annotatedEntries(8000) + crlf({"FILE3.ZIP last", " [DL: 2]"})},
};

// Each listing is annotated; DIR1.NEW is made only when the new listing
// differs from the old one, and then it takes the old one's place. The
// judgement is checked against the bytes: a listing left alone must be the
// same as its annotation, and one rewritten must differ from it.
TEST_F(ListingTest, ListingsComeOutAnnotated) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    board.writeFile(listingPath, c.old);
    std::size_t from = host.operations.size();
    EXPECT_EQ(annotate(), -1);
    bool created =
        std::any_of(host.operations.begin() + static_cast<std::ptrdiff_t>(from),
                    host.operations.end(), [](const Operation& op) { return op.op == Op::Create; });
    EXPECT_EQ(board.file(listingPath), c.annotated);
    EXPECT_EQ(created, c.annotated != c.old);
    EXPECT_FALSE(newFileLeft());
  }
}

// A SAUCE record announcing `comments` comment lines.
std::string sauce(int comments) {
  std::string record = "SAUCE00" + std::string(121, ' ');
  record[104] = static_cast<char>(comments);
  return record;
}

std::string commentBlock(int lines) {
  return "COMNT" + std::string(static_cast<std::size_t>(lines) * 64, 'c');
}

// What follows a listing's first Ctrl-Z is warned of once when it is more
// than DOS tools put there: more Ctrl-Z bytes, then a SAUCE record at the
// very end, right after the comment block it announces. The listing stays
// as it was either way.
TEST_F(ListingTest, TextAfterACtrlZIsWarnedOfOnceByItsOffset) {
  const std::string text = crlf({"FILE3.ZIP z", " [DL: 2]"});  // 23 bytes
  const std::string z = "\x1A";
  struct TailCase {
    const char* what;
    std::string tail;
    bool warned;
  } cases[] = {
      {"one Ctrl-Z", z, false},
      {"Ctrl-Z padding over many fills", std::string(300000, '\x1A'), false},
      {"a SAUCE record", z + sauce(0), false},
      {"padding, comments and their record", z + z + commentBlock(2) + sauce(2), false},
      {"an entry appended after the Ctrl-Z", z + crlf({"FILE1.ZIP new"}), true},
      {"text after a long padding", std::string(300000, '\x1A') + "FILE1.ZIP x", true},
      {"text longer than any trailer", z + std::string(300000, 't'), true},
      {"a record that is not the last bytes", z + sauce(0) + "x", true},
      {"text before the record", z + "x" + sauce(0), true},
      {"a record cut short", z + sauce(0).substr(0, 127), true},
      {"comments the record does not announce", z + commentBlock(2) + sauce(1), true},
      {"comments without their mark", z + std::string(5 + 64, 'c') + sauce(1), true},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.what);
    board.writeFile(listingPath, text + c.tail);
    host.err.clear();
    ListingWalk walk;
    // Met through two slots, the listing is read twice and named once.
    EXPECT_EQ(exitCodeOf([&] {
                annotateListing(*context, store, "FILES\\", 1, walk);
                annotateListing(*context, store, "FILES\\", 1, walk);
                commitListings(*context, store, walk);
              }),
              -1);
    EXPECT_EQ(board.file(listingPath), text + c.tail);
    std::string warning = "warning: FILES\\DIR1.TXT (" + host.hostPathOf(listingPath) +
                          ") has text after the Ctrl-Z at offset 23 that DOS programs do not read";
    std::size_t at = host.err.find(warning);
    EXPECT_EQ(at != std::string::npos, c.warned) << host.err;
    if (at != std::string::npos) {
      EXPECT_EQ(host.err.find(warning, at + 1), std::string::npos) << host.err;
    }
    EXPECT_EQ(host.err.empty(), !c.warned) << host.err;
  }
}

// A line far longer than any buffer goes to DIR1.NEW while it is read, and
// so does what follows a Ctrl-Z: no write holds more than the write buffer
// and one fill of the read buffer.
TEST_F(ListingTest, ALineOfAnyLengthIsWrittenAsItIsRead) {
  std::string line = "FILE3.ZIP " + std::string(3'000'000, 'z');
  std::string tail = "\x1A" + std::string(3'000'000, 't');
  board.writeFile(listingPath, crlf({" [DL: 0]", line}) + tail);
  EXPECT_EQ(annotate(), -1);
  EXPECT_EQ(board.file(listingPath), crlf({line, " [DL: 2]"}) + tail);
  int writes = 0;
  int readsAfterFirstWrite = 0;
  for (const Operation& op : host.operations) {
    if (op.op == Op::Write) {
      ++writes;
      EXPECT_LE(std::stoul(op.text.substr(op.text.rfind(' ') + 1)), 65536u + kReadBufferSize)
          << op.text;
    }
    if (op.op == Op::Read && writes > 0) ++readsAfterFirstWrite;
  }
  EXPECT_GT(writes, 60);
  EXPECT_GT(readsAfterFirstWrite, 200);
}

// What an unchanged listing costs: it is read, and a leftover DIR1.NEW is
// looked for; nothing is made.
TEST_F(ListingTest, AnUnchangedListingCostsOneReadAndNothingMade) {
  board.writeFile(listingPath, crlf({"FILE1.ZIP x", " [DL: 5]"}));
  EXPECT_EQ(annotate(), -1);
  std::vector<std::string> expected = {"links FILES\\DIR1.txt", "open FILES\\DIR1.txt mode 40",
                                       "identify FILES\\DIR1.txt", "close FILES\\DIR1.txt",
                                       "identify FILES\\DIR1.NEW"};
  std::vector<std::string> listingOps;
  for (const std::string& op : host.opTexts()) {
    if (op.find("DIR1") != std::string::npos) listingOps.push_back(op);
  }
  EXPECT_EQ(listingOps, expected);
}

// A DIR1.NEW an earlier stop left is removed whether the listing changes
// or not; a directory of that name is no leftover and stays.
TEST_F(ListingTest, ALeftoverNewListingIsRemovedADirectoryIsNot) {
  struct LeftoverCase {
    const char* what;
    std::string old;
    bool directory;
    int ended;
  } cases[] = {
      {"unchanged, a leftover file", crlf({"FILE1.ZIP x", " [DL: 5]"}), false, -1},
      {"changed, a leftover file", crlf({"FILE1.ZIP x"}), false, -1},
      {"unchanged, a directory", crlf({"FILE1.ZIP x", " [DL: 5]"}), true, -1},
      {"changed, a directory", crlf({"FILE1.ZIP x"}), true, dos::kAccessDenied},
  };
  const std::string leftover = "FILES\\DIR1.NEW";
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.what);
    board.writeFile(listingPath, c.old);
    if (c.directory) {
      host.makeDirectory(leftover);
    } else {
      board.writeFile(leftover, "half a listing");
    }
    ListingTest::SetUp();
    EXPECT_EQ(annotate(), c.ended);
    std::vector<std::string> names = host.namesIn("FILES");
    EXPECT_EQ(std::count(names.begin(), names.end(), "DIR1.NEW"), c.directory ? 1 : 0);
    EXPECT_FALSE(board.exists(leftover));  // no file of that name
    EXPECT_EQ(board.file(listingPath), c.ended == -1 ? crlf({"FILE1.ZIP x", " [DL: 5]"}) : c.old);
    host.remove(leftover);
  }
}

// Two listings of one walk, FILES\DIR1 and FILES\DIR2, and what others do
// to DIR1 meanwhile: a node that holds it open past the retry leaves it as
// it is for the night, a DIR1.NEW gone already is gone, and a file that
// another run makes at DIR1.NEW is never written over.
TEST_F(ListingTest, WhatOthersDoToTheNewListingNeverTearsAFile) {
  const std::string dir2 = "FILES\\DIR2.txt";
  const std::string old = crlf({"FILE1.ZIP x"});
  const std::string annotated = crlf({"FILE1.ZIP x", " [DL: 5]"});
  struct OthersCase {
    const char* what;
    std::function<void(MemoryPlatform&)> arrange;
    int ended;
    std::string dir1;     // what FILES\DIR1.txt holds then
    std::string newFile;  // what is left at FILES\DIR1.NEW ("" for nothing)
    std::string message;  // on stderr, or on stdout for a stop
  } cases[] = {
      {"held open past the retry",
       [](MemoryPlatform& on) { on.failOn(Op::Replace, 1, dos::kSharingViolation, "DIR1"); }, -1,
       old, "", "FILES\\DIR1.TXT is held open by another program; it is left as it is tonight"},
      {"DIR1.NEW taken away before it is dropped",
       [&](MemoryPlatform& on) {
         // Saved with its counts while the run worked: DIR1.NEW is dropped.
         on.before(Op::SyncAll, 1, [&on, annotated] { on.put("FILES\\DIR1.txt", annotated); });
         on.before(Op::Erase, 1, [&on] { on.remove("FILES\\DIR1.NEW"); });
       },
       -1, annotated, "", ""},
      {"another run makes DIR1.NEW after the leftover is gone",
       [](MemoryPlatform& on) {
         on.put("FILES\\DIR1.NEW", "a leftover");
         on.before(Op::Create, 2, [&on] { on.put("FILES\\DIR1.NEW", "the other run's"); });
       },
       dos::kFileExists, old, "the other run's", "Runtime error 080 at 0032:0001."},
  };
  for (const OthersCase& c : cases) {
    SCOPED_TRACE(c.what);
    Board others;
    others.writeStore({{"FILE1.ZIP", 5}});
    others.host.makeDirectory("FILES");
    others.writeFile(listingPath, old);
    others.writeFile(dir2, old);
    c.arrange(others.host);
    auto stage = std::make_unique<StageContext>(others.host);
    CountStore counts;
    counts.bind(*stage, "DW-FILE.DAT");
    ListingWalk walk;
    EXPECT_EQ(exitCodeOf([&] {
                annotateListing(*stage, counts, "FILES\\", 1, walk);
                annotateListing(*stage, counts, "FILES\\", 2, walk);
                commitListings(*stage, counts, walk);
              }),
              c.ended);
    EXPECT_EQ(others.file(listingPath), c.dir1);
    EXPECT_EQ(others.exists("FILES\\DIR1.NEW") ? others.file("FILES\\DIR1.NEW") : "", c.newFile);
    if (c.ended == -1) {
      EXPECT_EQ(others.file(dir2), annotated);
    }
    EXPECT_NE((others.host.err + others.host.out).find(c.message), std::string::npos)
        << others.host.err << others.host.out;
  }
}

// The sysop's editor saves the listing (a new file renamed over it) while
// the run works on it: right before the rename, the file at the name must
// still be the one read, or what was saved is annotated once more.
TEST_F(ListingTest, AListingSavedDuringTheRunIsAnnotatedAgainOrLeftAsSaved) {
  using Edit = std::function<void(Board&)>;
  auto save = [this](std::string bytes) -> Edit {
    return [this, bytes](Board& on) {
      on.host.remove(listingPath);
      on.writeFile(listingPath, bytes);
    };
  };
  auto saveInPlace = [this](std::string bytes) -> Edit {
    return [this, bytes](Board& on) { on.writeFile(listingPath, bytes); };
  };
  const std::string saved = crlf({"FILE3.ZIP saved"});
  const std::string savedAgain = crlf({"FILE3.ZIP saved twice"});
  struct EditCase {
    const char* what;
    Edit first;   // before the new listings are flushed
    Edit second;  // before the second annotation is flushed
    std::string result;
    bool warned;
  } cases[] = {
      {"saved once: what was saved gets the counts",
       save(saved),
       {},
       crlf({"FILE3.ZIP saved", " [DL: 2]"}),
       false},
      {"written over in place: the same",
       saveInPlace(saved + saved),
       {},
       crlf({"FILE3.ZIP saved", " [DL: 2]", "FILE3.ZIP saved", " [DL: 2]"}),
       false},
      {"written over in place, the same size: the same",
       saveInPlace(crlf({"FILE3.ZIP y"})),
       {},
       crlf({"FILE3.ZIP y", " [DL: 2]"}),
       false},
      {"saved with its counts: nothing to replace",
       save(crlf({"FILE3.ZIP s", " [DL: 2]"})),
       {},
       crlf({"FILE3.ZIP s", " [DL: 2]"}),
       false},
      {"saved again meanwhile: left as saved", save(saved), save(savedAgain), savedAgain, true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    Board edited;
    edited.writeStore({{"FILE1.ZIP", 5}, {"FILE3.ZIP", 2}});
    edited.host.makeDirectory("FILES");
    edited.writeFile(listingPath, crlf({"FILE1.ZIP x"}));
    auto stage = std::make_unique<StageContext>(edited.host);
    CountStore counts;
    counts.bind(*stage, "DW-FILE.DAT");
    edited.host.before(Op::SyncAll, 1, [&] { c.first(edited); });
    if (c.second) edited.host.before(Op::SyncAll, 2, [&] { c.second(edited); });
    EXPECT_EQ(exitCodeOf([&] { annotateAlone(*stage, counts, "FILES\\", 1); }), -1);
    EXPECT_EQ(edited.file(listingPath), c.result);
    EXPECT_FALSE(edited.exists("FILES\\DIR1.NEW"));
    EXPECT_EQ(edited.host.err.find("was saved again while it was annotated") != std::string::npos,
              c.warned)
        << edited.host.err;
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
  // The file read is looked at again right before the rename; the folder
  // is made durable after it.
  std::vector<std::string> expected = {
      "links FILES\\DIR1.txt",        "open FILES\\DIR1.txt mode 40",
      "identify FILES\\DIR1.txt",     "create FILES\\DIR1.NEW",
      "write FILES\\DIR1.NEW 23",     "close FILES\\DIR1.NEW",
      "close FILES\\DIR1.txt",        "sync together FILES\\DIR1.NEW",
      "identify FILES\\DIR1.txt",     "rename FILES\\DIR1.txt by FILES\\DIR1.NEW",
      "sync together FILES\\DIR1.txt"};
  EXPECT_EQ(fileOps, expected);
  // One file on disk, under the spelling it had.
  EXPECT_EQ(host.namesIn("FILES"), std::vector<std::string>{"DIR1.txt"});
}

// Row 9 names the listing being updated. One passed over (missing, or in
// a folder that is not there) was never
// being updated: the row goes back to the last listing read, so that the
// last screen of the run does not name it.
TEST_F(ListingTest, RowsNineAndTenShowTheListingAndTurnOncePerPass) {
  // Two passes: the lines read inside FILE1.ZIP's block do not turn it.
  board.writeFile(listingPath, crlf({"FILE1.ZIP x", " more", " [DL: 4]", "FILE2.ZIP y"}));
  EXPECT_EQ(annotate(), -1);
  EXPECT_EQ(row(9), " FILES\\DIR1.txt" + std::string(65, ' '));
  EXPECT_EQ(row(10).substr(0, 23), " Updating DIR-FILES [/]");

  std::string longDirectory = "FILES\\" + std::string(40, 'A') + "\\";
  host.makeDirectory(longDirectory);
  board.writeFile(longDirectory + "DIR2.txt", crlf({"FILE2.ZIP y"}));
  std::string longName = longDirectory + "DIR2.txt";
  const std::string longRow = " " + longName + std::string(79 - longName.size(), ' ');
  ListingWalk walk;
  EXPECT_EQ(exitCodeOf([&] {
              annotateListing(*context, store, longDirectory, 2, walk);
              EXPECT_EQ(row(9), longRow);
              for (const char* passedOver : {"FILES\\", "NOWHERE\\"}) {
                annotateListing(*context, store, passedOver, 3, walk);
                EXPECT_EQ(row(9), longRow) << passedOver;
              }
              commitListings(*context, store, walk);
            }),
            -1)
      << host.err;
  // A walk that has read no listing yet names none.
  EXPECT_EQ(annotate("FILES\\", 3), -1);
  EXPECT_EQ(row(9), std::string(80, ' '));
}

// A listing that is not there in its folder is passed over silently; a
// folder that is not there, or a directory in the listing's place, is said.
TEST_F(ListingTest, AMissingOrUnopenableListingIsPassedOver) {
  host.makeDirectory("FILES\\DIR3.txt");
  EXPECT_EQ(annotate("NOWHERE\\", 1), -1);
  EXPECT_EQ(annotate("FILES\\", 2), -1);
  EXPECT_EQ(annotate("FILES\\", 3), -1);
  EXPECT_EQ(
      host.err,
      "downtallywarden: warning: the listing folder NOWHERE\\ (C:\\BBS\\NOWHERE) is not "
      "there: " +
          hostText(ENOENT) +
          "; its listings are passed over\n"
          "downtallywarden: warning: cannot open FILES\\DIR3.txt (C:\\BBS\\FILES\\DIR3.TXT): " +
          hostText(EISDIR) + "; the listing is passed over\n");
  for (const std::string& op : host.opTexts())
    EXPECT_EQ(op.find("create"), std::string::npos) << op;
}

// A directory where the new listing goes, in a folder of the home or in a
// slot's folder on a drive: the run stops with code 5 at the new listing's
// create, naming it, and the listing stays as it was.
TEST_F(ListingTest, ADirectoryWhereTheNewListingGoesStopsWithCode5) {
  for (const std::string directory : {"FILES\\", "C:\\A\\"}) {
    SCOPED_TRACE(directory);
    context = std::make_unique<StageContext>(host);
    store.bind(*context, "DW-FILE.DAT");
    host.out.clear();
    host.err.clear();
    const std::string old = crlf({"FILE1.ZIP x"});
    board.writeFile(directory + "DIR1.txt", old);
    host.makeDirectory(directory + "DIR1.NEW");
    EXPECT_EQ(annotate(directory), dos::kAccessDenied);
    EXPECT_EQ(board.file(directory + "DIR1.txt"), old);
    EXPECT_NE(host.out.find("Runtime error 005 at 0032:0001.\r\n"), std::string::npos) << host.out;
    EXPECT_NE(host.err.find("DIR1.NEW"), std::string::npos) << host.err;
  }
}

// Each step of the replacement made to fail in turn: the run stops with that
// step's code and the old listing is still there, whole.
TEST_F(ListingTest, AFailureAtAnyStepLeavesTheOldListingWhole) {
  struct Fault {
    Op op;
    int code;
  } faults[] = {{Op::Create, dos::kAccessDenied},     {Op::Write, dos::kDiskWriteError},
                {Op::SyncAll, dos::kGeneralFailure},  {Op::Close, dos::kDiskWriteError},
                {Op::Identify, dos::kGeneralFailure}, {Op::Replace, dos::kAccessDenied}};
  // Big enough for the write buffer to be flushed more than once.
  std::string old;
  for (int i = 0; i < 5000; ++i) old += crlf({"FILE1.ZIP entry " + std::to_string(i), " desc"});
  for (const Fault& fault : faults) {
    int times = fault.op == Op::Write ? 3 : fault.op == Op::Identify ? 2 : 1;
    for (int nth = 1; nth <= times; ++nth) {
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

#ifndef _WIN32
// The POSIX platform on a real disk, its output and its way out kept for
// the test: links and two spellings of one name exist only there.
class DiskHost : public PosixPlatform {
 public:
  using PosixPlatform::PosixPlatform;
  std::string err;
  void writeStderr(std::string_view bytes) override { err.append(bytes); }
  [[noreturn]] void exitProcess(int code) override { throw ExitCalled{code}; }

 protected:
  HostStatus putStdout(std::string_view) override { return {}; }
};

// A scratch folder as the working directory, with a store that counted
// FILE1.ZIP five times.
struct ListingOnDisk : ::testing::Test {
  ListingOnDisk() {
    store.bind(*context, "DW-FILE.DAT");
    writeFileBytes(dir.path / "DW-FILE.DAT", storeFile({{"FILE1.ZIP", 5}}));
  }
  ScratchDir dir;
  DiskHost host{dir.path.string()};
  std::unique_ptr<StageContext> context = std::make_unique<StageContext>(host);
  CountStore store;
};

// On a real disk: the file replaced is the file read, a symbolic link stays
// a link to the file it leads to, now annotated, and a hard link is split.
TEST_F(ListingOnDisk, TheFileReadIsTheFileReplacedThroughLinksToo) {
  // Each annotation is a run of its own, on a platform of its own: what a
  // run learned of the folders it read is not the next one's.
  std::string err;
  auto annotate = [&] {
    DiskHost run{dir.path.string()};
    auto runContext = std::make_unique<StageContext>(run);
    CountStore runStore(*runContext, "DW-FILE.DAT");
    int code = exitCodeOf([&] { annotateAlone(*runContext, runStore, "FILES\\", 1); });
    err = run.err;
    return code;
  };
  const std::string old = crlf({"FILE1.ZIP x"});
  const std::string annotated = crlf({"FILE1.ZIP x", " [DL: 5]"});
  std::filesystem::path files = dir.path / "FILES";
  std::filesystem::path real = dir.path / "REAL";
  std::filesystem::create_directories(files);
  std::filesystem::create_directories(real);

  // Two spellings in one folder: DIR1.txt is read, and it is replaced.
  writeFileBytes(files / "DIR1.txt", old);
  writeFileBytes(files / "DIR1.TXT", "another file\r\n");
  EXPECT_EQ(annotate(), -1);
  EXPECT_EQ(readFileBytes(files / "DIR1.txt"), annotated);
  EXPECT_EQ(readFileBytes(files / "DIR1.TXT"), "another file\r\n");
  std::filesystem::remove(files / "DIR1.TXT");
  std::filesystem::remove(files / "DIR1.txt");

  // A symbolic link: its target is rewritten beside itself, the link stays.
  writeFileBytes(real / "utils.lst", old);
  std::filesystem::create_symlink("../REAL/utils.lst", files / "DIR1.txt");
  EXPECT_EQ(annotate(), -1);
  EXPECT_TRUE(std::filesystem::is_symlink(files / "DIR1.txt"));
  EXPECT_EQ(readFileBytes(real / "utils.lst"), annotated);
  // Unchanged now; the leftovers of an earlier stop, beside the link and
  // beside its target, are removed.
  writeFileBytes(files / "DIR1.NEW", "left");
  writeFileBytes(real / "DIR1.NEW", "left");
  EXPECT_EQ(annotate(), -1);
  EXPECT_FALSE(std::filesystem::exists(files / "DIR1.NEW"));
  EXPECT_FALSE(std::filesystem::exists(real / "DIR1.NEW"));
  EXPECT_TRUE(std::filesystem::is_symlink(files / "DIR1.txt"));
  std::filesystem::remove(files / "DIR1.txt");

  // A link to a device is passed over: the device stays what it is.
  std::filesystem::create_symlink("/dev/null", files / "DIR1.txt");
  EXPECT_EQ(annotate(), -1);
  EXPECT_TRUE(std::filesystem::is_symlink(files / "DIR1.txt"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  std::filesystem::remove(files / "DIR1.txt");

  // A hard link: the listing becomes a file of its own, with a warning; the
  // other name keeps the old listing.
  writeFileBytes(real / "shared.lst", old);
  std::filesystem::create_hard_link(real / "shared.lst", files / "DIR1.txt");
  EXPECT_EQ(annotate(), -1);
  EXPECT_EQ(readFileBytes(files / "DIR1.txt"), annotated);
  EXPECT_EQ(readFileBytes(real / "shared.lst"), old);
  EXPECT_EQ(std::filesystem::hard_link_count(files / "DIR1.txt"), 1u);
  EXPECT_NE(err.find("FILES\\DIR1.TXT had other hard links"), std::string::npos) << err;
}

// Links from several folders into one: their new listings would all be
// DIR1.NEW there, beside that folder's own DIR1.txt. Each gets its own
// content all the same.
// On a real disk, what keeps a listing from being read, or makes it one of
// two, is said in one warning with the host path: a folder with two
// spellings of its name (any two that differ in ASCII case alone, the
// listing's own file name given, the one annotated named when one was), a
// link that leads nowhere or round in a loop, a directory in its place.
TEST(ListingWarningsOnDisk, EachSaysWhatIsWrongWithTheHostPath) {
  namespace fs = std::filesystem;
  struct DiskCase {
    const char* name;
    std::function<void(const fs::path& files)> lay;
    std::string warnings;   // one a line; "$" stands for the folder's host path
    const char* annotated;  // the file of FILES rewritten, if any
    const char* directory = "FILES\\";
  };
  const std::string listing = crlf({"FILE1.ZIP x"});
  auto two = [&](const char* annotated, const char* other) {
    return [&listing, annotated, other](const fs::path& files) {
      writeFileBytes(files / annotated, listing);
      writeFileBytes(files / other, "other\r\n");
    };
  };
  const DiskCase cases[] = {
      {"one spelling", [&](const fs::path& files) { writeFileBytes(files / "DIR1.TXT", listing); },
       "", "DIR1.TXT"},
      {"the name as asked beside its upper-case spelling", two("DIR1.txt", "DIR1.TXT"),
       "$/ holds more than one spelling of DIR1.TXT; $/DIR1.txt is the one annotated", "DIR1.txt"},
      {"upper and lower case, neither as asked", two("DIR1.TXT", "dir1.txt"),
       "$/ holds more than one spelling of DIR1.TXT; $/DIR1.TXT is the one annotated", "DIR1.TXT"},
      {"upper case beside a mixed-case spelling", two("DIR1.TXT", "Dir1.txt"),
       "$/ holds more than one spelling of DIR1.TXT; $/DIR1.TXT is the one annotated", "DIR1.TXT"},
      {"upper case beside its case inverted", two("DIR1.TXT", "dIR1.TXT"),
       "$/ holds more than one spelling of DIR1.TXT; $/DIR1.TXT is the one annotated", "DIR1.TXT"},
      {"a slot without its closing backslash", two("UTILDIR1.TXT", "UtilDir1.txt"),
       "$/ holds more than one spelling of UTILDIR1.TXT; $/UTILDIR1.TXT is the one annotated",
       "UTILDIR1.TXT", "FILES\\UTIL"},
      {"the spelling taken is a directory: none is annotated",
       [](const fs::path& files) {
         fs::create_directories(files / "DIR1.TXT");
         writeFileBytes(files / "Dir1.txt", "other\r\n");
       },
       "$/ holds more than one spelling of DIR1.TXT\n"
       "cannot open FILES\\DIR1.txt ($/DIR1.TXT): Is a directory; the listing is passed over",
       nullptr},
      {"a link that leads nowhere",
       [](const fs::path& files) { fs::create_symlink("gone.lst", files / "DIR1.txt"); },
       "the symbolic link $/DIR1.txt cannot be followed: No such file or directory; the "
       "listing is passed over",
       nullptr},
      {"a link in a loop",
       [](const fs::path& files) {
         fs::create_symlink("DIR1.txt", files / "loop.lst");
         fs::create_symlink("loop.lst", files / "DIR1.txt");
       },
       "the symbolic link $/DIR1.txt cannot be followed: Too many levels of symbolic links; the "
       "listing is passed over",
       nullptr},
      {"a directory", [](const fs::path& files) { fs::create_directories(files / "DIR1.txt"); },
       "cannot open FILES\\DIR1.txt ($/DIR1.txt): Is a directory; the listing is passed over",
       nullptr},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    DiskHost host{dir.path.string()};
    auto context = std::make_unique<StageContext>(host);
    CountStore store;
    store.bind(*context, "DW-FILE.DAT");
    writeFileBytes(dir.path / "DW-FILE.DAT", storeFile({{"FILE1.ZIP", 5}}));
    const fs::path files = dir.path / "FILES";
    fs::create_directories(files);
    c.lay(files);
    EXPECT_EQ(exitCodeOf([&] { annotateAlone(*context, store, c.directory, 1); }), -1) << host.err;
    std::string expected;
    for (std::size_t at = 0; at < c.warnings.size();) {
      std::size_t end = std::min(c.warnings.find('\n', at), c.warnings.size());
      expected += "downtallywarden: warning: " + c.warnings.substr(at, end - at) + "\n";
      at = end + 1;
    }
    for (std::size_t at = expected.find('$'); at != std::string::npos;
         at = expected.find('$', at)) {
      expected.replace(at, 1, files.string());
    }
    EXPECT_EQ(host.err, expected);
    if (c.annotated != nullptr) {
      EXPECT_EQ(readFileBytes(files / c.annotated), crlf({"FILE1.ZIP x", " [DL: 5]"}));
    }
    // The other spelling is never written.
    for (const auto& entry : fs::directory_iterator(files)) {
      if (fs::is_regular_file(entry.symlink_status()) &&
          entry.path().filename() != (c.annotated ? c.annotated : "")) {
        EXPECT_NE(readFileBytes(entry.path()), crlf({"FILE1.ZIP x", " [DL: 5]"})) << entry.path();
      }
    }
  }
}

TEST_F(ListingOnDisk, ListingsLinkedIntoOneFolderKeepTheirOwnContent) {
  writeFileBytes(dir.path / "REAL" / "a.lst", "FILE1.ZIP from a\r\n");
  writeFileBytes(dir.path / "REAL" / "b.lst", "FILE1.ZIP from b\r\n");
  writeFileBytes(dir.path / "REAL" / "DIR1.txt", "FILE1.ZIP from real\r\n");
  std::filesystem::create_directories(dir.path / "A");
  std::filesystem::create_directories(dir.path / "B");
  std::filesystem::create_symlink("../REAL/a.lst", dir.path / "A" / "DIR1.txt");
  std::filesystem::create_symlink("../REAL/b.lst", dir.path / "B" / "DIR1.txt");
  ListingWalk walk;
  EXPECT_EQ(exitCodeOf([&] {
              for (const char* folder : {"A\\", "B\\", "REAL\\"}) {
                annotateListing(*context, store, folder, 1, walk);
              }
              commitListings(*context, store, walk);
            }),
            -1)
      << host.err;
  EXPECT_EQ(readFileBytes(dir.path / "REAL" / "a.lst"), "FILE1.ZIP from a\r\n [DL: 5]\r\n");
  EXPECT_EQ(readFileBytes(dir.path / "REAL" / "b.lst"), "FILE1.ZIP from b\r\n [DL: 5]\r\n");
  EXPECT_EQ(readFileBytes(dir.path / "REAL" / "DIR1.txt"), "FILE1.ZIP from real\r\n [DL: 5]\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "A" / "DIR1.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "REAL" / "DIR1.NEW"));
}
#endif

}  // namespace
}  // namespace dtw
