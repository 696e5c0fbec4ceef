#include "listing/conference_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "fileio/run_recorder.h"
#include "formats/confer_cfg.h"
#include "tests/support/board.h"

namespace dtw {
namespace {

using namespace dtw::testing;

const std::string kListing = "FILE1.ZIP x\r\n";
const std::string kAnnotated = "FILE1.ZIP x\r\n [DL: 5]\r\n";

TestSlot active(std::vector<std::string> listings, int listingCount = -1,
                std::vector<int> keep = {}) {
  TestSlot slot;
  slot.listings = std::move(listings);
  slot.listingCount = listingCount;
  slot.keep = std::move(keep);
  return slot;
}

// Whole runs on a board kept on drive C:, BOARDROOT C:\BBS.
struct SlotWalk : ::testing::Test {
  Board board;
  MemoryPlatform& host = board.host;

  void SetUp() override {
    board.writeStore({{"FILE1.ZIP", 5}});
    board.writeLog(0, {});  // a board with nodes, none of which logged anything yet
  }
  void conferences(std::string_view bytes) { board.writeFile("CONFER.CFG", bytes); }
  // A listing at a path below drive C:.
  void listing(const std::string& path, std::string_view bytes = kListing) {
    board.writeFile("C:\\" + path, bytes);
  }
  std::string onDisk(const std::string& path) { return board.file("C:\\" + path); }
  int run(const std::vector<std::string>& arguments = {}) { return board.runOnce(arguments); }
  // The listings the run set out to annotate, in order.
  std::vector<std::string> visited() {
    std::vector<std::string> names;
    for (const std::string& op : host.opTexts()) {
      if (op.ends_with(" mode 40") && op.find("DIR") != std::string::npos) {
        names.push_back(op.substr(5, op.size() - 5 - 8));
      }
    }
    return names;
  }
  // What the run warned of, one message a line, and the count line.
  std::vector<std::string> warnings() {
    std::vector<std::string> said;
    const std::string mark = "downtallywarden: warning: ";
    for (std::size_t at = host.err.find(mark); at != std::string::npos;
         at = host.err.find(mark, at)) {
      at += mark.size();
      said.push_back(host.err.substr(at, host.err.find('\n', at) - at));
    }
    return said;
  }
  int count(std::string_view what) {
    int n = 0;
    for (const std::string& op : host.opTexts()) {
      if (op == what) ++n;
    }
    return n;
  }
};

TEST_F(SlotWalk, OnlyListingsOfActiveSlotsThatAreNotKeptAreAnnotated) {
  std::vector<std::string> nine;
  for (int j = 1; j <= 9; ++j) nine.push_back("C:\\L\\");
  TestSlot notInUse = active({"C:\\FILES\\A\\"});
  notInUse.path0.clear();
  std::vector<TestSlot> slots = {
      active({"C:\\FILES\\A\\", "C:\\FILES\\UTIL\\"}, -1, {1}),
      active({"C:\\FILES\\A\\"}, 0),
      active({"C:\\FILES\\A\\"}),  // excluded on the command line
      notInUse,
      active(nine, 12),
      active({"C:\\FILES\\B\\", ""}),
      active({"c:\\board\\case\\"}),
  };
  std::string file = conferenceFile(slots);
  // Where keep flags 10 to 12 of slot 5 would be: zero, as if not kept.
  for (std::size_t at = 702; at <= 704; ++at) file[4 * kConferenceSlotSize + at] = '\0';
  // A trailing partial record that would be in use if it were whole.
  conferences(file + conferenceSlotBytes(active({"C:\\FILES\\A\\"})).substr(0, 700));
  for (const char* path :
       {"FILES/A/DIR1.txt", "FILES/UTIL/DIR2.txt", "FILES/B/DIR1.txt", "FILES/B/DIR2.txt"}) {
    listing(path);
  }
  listing("Board/Case/dir1.TXT");
  for (int j = 1; j <= 9; ++j) listing("L/DIR" + std::to_string(j) + ".txt");

  EXPECT_EQ(run({"3"}), 0);
  std::vector<std::string> expected = {"C:\\FILES\\UTIL\\DIR2.txt"};
  for (int j = 1; j <= 9; ++j) expected.push_back("C:\\L\\DIR" + std::to_string(j) + ".txt");
  expected.insert(expected.end(), {"C:\\FILES\\B\\DIR1.txt", "c:\\board\\case\\DIR1.txt"});
  EXPECT_EQ(visited(), expected);
  EXPECT_EQ(host.err, "");

  EXPECT_EQ(onDisk("FILES/UTIL/DIR2.txt"), kAnnotated);
  EXPECT_EQ(onDisk("L/DIR9.txt"), kAnnotated);
  EXPECT_EQ(onDisk("Board/Case/dir1.TXT"), kAnnotated);
  EXPECT_EQ(host.namesIn("C:\\Board\\Case"), std::vector<std::string>{"dir1.TXT"});
  for (const char* untouched : {"FILES/A/DIR1.txt", "FILES/B/DIR2.txt"}) {
    EXPECT_EQ(onDisk(untouched), kListing) << untouched;
  }

  // Every slot but 3 read, each on its own, for reading only; record 2 never.
  EXPECT_EQ(count("open C:\\BBS\\CONFER.CFG mode 00"), kSlotCount - 1);
  EXPECT_EQ(count("close C:\\BBS\\CONFER.CFG"), kSlotCount - 1);
  for (std::uint64_t k : {1u, 2u, 4u, 200u}) {
    EXPECT_EQ(count("seek C:\\BBS\\CONFER.CFG " + std::to_string((k - 1) * kConferenceSlotSize)),
              1);
  }
  EXPECT_EQ(count("seek C:\\BBS\\CONFER.CFG " + std::to_string(2 * kConferenceSlotSize)), 0);
}

TEST_F(SlotWalk, TheScreenShowsTheLastListingBelowTheCount) {
  conferences(conferenceFile({active({"C:\\FILES\\LONGER\\NAME\\"}), active({"C:\\FILES\\"})}));
  listing("FILES/DIR1.txt", "FILE1.ZIP x\r\n more\r\nFILE2.ZIP\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_NE(host.out.find("\n 1 Files counted.\n C:\\FILES\\DIR1.txt\n Updating DIR-FILES [-]\n"),
            std::string::npos)
      << host.out;
}

// Said once for the run, not once per slot: that the board has no
// CONFER.CFG (so nothing is annotated), or why it cannot be opened.
TEST_F(SlotWalk, AConferenceFileThatCannotBeOpenedPassesEverySlotOver) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(warnings(), std::vector<std::string>{"no CONFER.CFG in the home directory "
                                                 "(C:\\BBS\\CONFER.CFG is not there); no "
                                                 "listing is annotated"});
  EXPECT_TRUE(host.err.ends_with("\ndowntallywarden: 1 warning\n")) << host.err;
  EXPECT_TRUE(visited().empty());

  host.makeDirectory("CONFER.CFG");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(visited().empty());
  ASSERT_EQ(warnings().size(), 1u) << host.err;
  EXPECT_TRUE(warnings()[0].starts_with("cannot open C:\\BBS\\CONFER.CFG: "));
  EXPECT_TRUE(warnings()[0].ends_with("; no listing is annotated")) << host.err;
}

TEST_F(SlotWalk, AConferenceFileOpenRefusedForOneSlotPassesOnlyThatSlotOver) {
  conferences(conferenceFile({active({"C:\\A\\"}), active({"C:\\B\\"})}));
  listing("A/DIR1.txt");
  listing("B/DIR1.txt");
  host.failOn(Op::Open, 1, dos::kSharingViolation, "CONFER.CFG");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(onDisk("A/DIR1.txt"), kListing);
  EXPECT_EQ(onDisk("B/DIR1.txt"), kAnnotated);
  ASSERT_EQ(warnings().size(), 1u) << host.err;
  EXPECT_TRUE(warnings()[0].starts_with("cannot open C:\\BBS\\CONFER.CFG: "));
  EXPECT_TRUE(warnings()[0].ends_with("; the listings of slot 1 are passed over")) << host.err;
}

// A home directory that is not there stops the run before its walk: the
// CONFER.CFG in it is never warned about.
TEST_F(SlotWalk, AConferenceFileInAHomeThatIsNotThereIsNotSaidAgain) {
  host.setEnv("BOARDROOT", "C:\\NOHOME");
  EXPECT_EQ(run(), dos::kPathNotFound);
  EXPECT_TRUE(warnings().empty()) << host.err;
  EXPECT_EQ(host.err.find("cannot open"), std::string::npos) << host.err;
}

TEST_F(SlotWalk, AFailedSeekReadOrCloseOfTheConferenceFileStopsTheRun) {
  conferences(conferenceFile({active({"C:\\A\\"})}));
  for (Op op : {Op::Seek, Op::Read, Op::Close}) {
    host.failOn(op, 1, dos::kGeneralFailure, "CONFER.CFG");
    EXPECT_EQ(run(), dos::kGeneralFailure) << static_cast<int>(op);
  }
  EXPECT_NE(host.out.find("Runtime error 162 at 0031:"), std::string::npos);
}

// A listing that is not there in a folder that is says nothing; what keeps
// listings from being found is said once per folder or drive, however many
// listings and slots share it, and the run goes on.
TEST_F(SlotWalk, ListingFoldersThatAreNotThereAreSaidOncePerFolderOrDrive) {
  conferences(conferenceFile({
      active({"C:\\GONE\\", "D:\\NOT\\MAPPED\\", "C:\\FILES\\", "C:\\GONE\\"}),
      active({"D:\\OTHER\\", "C:\\GONE\\", "C:\\FILES\\", "C:\\FILES\\"}),
      active({"C:\\FILE\\DIR1.TXT\\"}),  // a file on the way
  }));
  listing("FILES/DIR3.txt");
  listing("FILE/DIR1.TXT", "not a folder");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(onDisk("FILES/DIR3.txt"), kAnnotated);
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{
                "the listing folder C:\\GONE\\ (C:\\GONE) is not there: " + hostText(ENOENT) +
                    "; its listings are passed over",
                "no such drive, or a NUL byte in the name: the listings on drive D: "
                "(D:\\NOT\\MAPPED\\ among them) are passed over",
                "the listing folder C:\\FILE\\DIR1.TXT\\ (C:\\FILE\\DIR1.TXT) is not there: " +
                    hostText(ENOTDIR) + "; its listings are passed over",
            }))
      << host.err;
  EXPECT_TRUE(host.err.ends_with("downtallywarden: 3 warnings\n")) << host.err;
}

// A slot path without its closing backslash names a listing beside the
// folder meant (C:\F1 gives C:\F1DIR1.txt): when that misses while the folder
// is there, the warning says what was meant. A name that hits stays as it is.
TEST_F(SlotWalk, ASlotPathWithoutItsClosingBackslashIsNamed) {
  conferences(
      conferenceFile({active({"C:\\F1", "C:\\F1"}), active({"C:\\F2"}), active({"C:\\F3"})}));
  listing("F1/DIR1.txt");
  listing("F1/DIR2.txt");
  listing("F2DIR1.txt");  // the slot's name is there after all
  board.host.makeDirectory("C:\\F2");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(onDisk("F1/DIR1.txt"), kListing);
  EXPECT_EQ(onDisk("F2DIR1.txt"), kAnnotated);
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"the listing folder C:\\F1 has no closing backslash, so "
                                     "C:\\F1DIR1.TXT was looked for and is not there; did the "
                                     "slot mean C:\\F1\\?"})
      << host.err;
}

// A listing that is there but cannot be opened (no permission, no handle
// left, a disk error) or is a directory is named with the host's words,
// once, and passed over; the rest of the walk goes on.
TEST_F(SlotWalk, AListingThatIsThereButCannotBeOpenedIsNamedInTheHostsWords) {
  conferences(
      conferenceFile({active({"C:\\A\\", "C:\\B\\", "C:\\C\\", "C:\\D\\"}), active({"C:\\A\\"})}));
  listing("A/DIR1.txt");
  listing("B/DIR2.txt");
  listing("C/DIR3.txt");
  host.makeDirectory("C:\\D\\DIR4.txt");
  listing("E/DIR1.txt");
  host.failOn(Op::Open, 1, dos::kAccessDenied, "A\\DIR1");
  host.failOn(Op::Open, 1, dos::kAccessDenied, "A\\DIR1");  // the same listing from slot 2
  host.failOn(Op::Open, 1, dos::kTooManyOpenFiles, "B\\DIR2");
  host.failOn(Op::Open, 1, dos::kGeneralFailure, "C\\DIR3");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{
                "cannot open C:\\A\\DIR1.txt: injected fault; the listing is passed over",
                "cannot open C:\\B\\DIR2.txt: injected fault; the listing is passed over",
                "cannot open C:\\C\\DIR3.txt: injected fault; the listing is passed over",
                "cannot open C:\\D\\DIR4.txt (C:\\D\\DIR4.TXT): " + hostText(EISDIR) +
                    "; the listing is passed over",
            }))
      << host.err;
  EXPECT_EQ(onDisk("A/DIR1.txt"), kListing);
}

// A symbolic link that cannot be followed (it leads nowhere, or in a loop)
// is named; the walk goes on.
TEST_F(SlotWalk, ASymbolicLinkThatCannotBeFollowedIsNamed) {
  conferences(conferenceFile({active({"C:\\A\\", "C:\\B\\"})}));
  listing("A/DIR1.txt");
  listing("B/DIR2.txt");
  host.failOn(Op::Links, 1, dos::kPathNotFound, "A\\DIR1");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(onDisk("B/DIR2.txt"), kAnnotated);
  ASSERT_EQ(warnings().size(), 1u) << host.err;
  EXPECT_TRUE(warnings()[0].starts_with("the symbolic link C:\\A\\DIR1.txt cannot be followed: "))
      << host.err;
}

TEST_F(SlotWalk, ASecondRunOnUnchangedCountsRewritesNoListing) {
  conferences(conferenceFile({active({"C:\\A\\", "C:\\B\\"})}));
  listing("A/DIR1.txt");
  listing("B/DIR2.txt", "FILE2.ZIP nothing\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(onDisk("A/DIR1.txt"), kAnnotated);

  EXPECT_EQ(run(), 0);
  for (const std::string& op : host.opTexts()) {
    EXPECT_FALSE(op.starts_with("replace") && op.find("DIR") != std::string::npos) << op;
  }
  EXPECT_EQ(onDisk("A/DIR1.txt"), kAnnotated);
  EXPECT_FALSE(board.exists("C:\\A\\DIR1.NEW"));
  EXPECT_FALSE(board.exists("C:\\B\\DIR2.NEW"));
  EXPECT_EQ(visited().size(), 2u);
}

// The changed listings of a walk are made durable together: written whole
// and closed, flushed at once, then renamed one after another, each right
// after its check, and their folders flushed at once. No flush is waited
// for listing by listing.
TEST_F(SlotWalk, TheListingsOfAWalkAreMadeDurableTogether) {
  conferences(conferenceFile({active({"C:\\A\\", "C:\\B\\"}), active({"C:\\A\\", "C:\\C\\"})}));
  listing("A\\DIR1.txt");
  listing("B\\DIR2.txt");
  listing("A\\DIR2.txt", kAnnotated);  // unchanged: never written
  listing("C\\DIR2.txt");
  EXPECT_EQ(run(), 0);
  for (const char* path : {"A\\DIR1.txt", "B\\DIR2.txt", "A\\DIR2.txt", "C\\DIR2.txt"}) {
    EXPECT_EQ(onDisk(path), kAnnotated) << path;
  }
  std::vector<std::string> listingOps;
  for (const std::string& op : host.opTexts()) {
    // The reads of the listings (links, open, identify, close) left out.
    bool written = op.find("DIR") != std::string::npos &&
                   (op.find(".NEW") != std::string::npos || op.starts_with("sync")) &&
                   !op.starts_with("identify ");
    if (written) listingOps.push_back(op);
  }
  std::vector<std::string> expected = {
      "create C:\\A\\DIR1.NEW",
      "write C:\\A\\DIR1.NEW 23",
      "close C:\\A\\DIR1.NEW",
      "create C:\\B\\DIR2.NEW",
      "write C:\\B\\DIR2.NEW 23",
      "close C:\\B\\DIR2.NEW",
      "create C:\\C\\DIR2.NEW",
      "write C:\\C\\DIR2.NEW 23",
      "close C:\\C\\DIR2.NEW",
      "sync together C:\\A\\DIR1.NEW C:\\B\\DIR2.NEW C:\\C\\DIR2.NEW",
      "rename C:\\A\\DIR1.txt by C:\\A\\DIR1.NEW",
      "rename C:\\B\\DIR2.txt by C:\\B\\DIR2.NEW",
      "rename C:\\C\\DIR2.txt by C:\\C\\DIR2.NEW",
      "sync together C:\\A\\DIR1.txt C:\\B\\DIR2.txt C:\\C\\DIR2.txt",
  };
  EXPECT_EQ(listingOps, expected);
}

// A failed flush of the batch stops the run before any listing is
// replaced: every listing is as it was, the DIR<j>.NEW files are left, and
// the next run replaces them.
TEST_F(SlotWalk, AFailedFlushOfTheBatchLeavesEveryListingAsItWas) {
  conferences(conferenceFile({active({"C:\\A\\", "C:\\B\\"})}));
  listing("A\\DIR1.txt");
  listing("B\\DIR2.txt");
  host.failOn(Op::SyncAll, 1, dos::kGeneralFailure);
  EXPECT_EQ(run(), dos::kGeneralFailure);
  EXPECT_NE(host.out.find("Runtime error 162 at 0032:0003.\r\n"), std::string::npos);
  EXPECT_EQ(onDisk("A\\DIR1.txt"), kListing);
  EXPECT_EQ(onDisk("B\\DIR2.txt"), kListing);
  EXPECT_TRUE(board.exists("C:\\A\\DIR1.NEW"));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(onDisk("A\\DIR1.txt"), kAnnotated);
  EXPECT_EQ(onDisk("B\\DIR2.txt"), kAnnotated);
  EXPECT_FALSE(board.exists("C:\\A\\DIR1.NEW"));
  EXPECT_FALSE(board.exists("C:\\B\\DIR2.NEW"));
}

// A recorder that numbers the listings it meets from 100, so that a walk
// that names a listing by anything but the number it was given shows, and
// writes down every event of the walk.
struct WalkEvents : RunRecorder {
  std::vector<std::string> events;
  ListingRecord next = 100;

  static std::string said(ListingOutcome outcome) {
    switch (outcome) {
      case ListingOutcome::NotReached:
        return "not reached";
      case ListingOutcome::WouldChange:
        return "would change";
      case ListingOutcome::Changed:
        return "changed";
      case ListingOutcome::Unchanged:
        return "unchanged";
      case ListingOutcome::Missing:
        return "missing";
      case ListingOutcome::KeptBySlot:
        return "kept by slot";
      case ListingOutcome::Excluded:
        return "excluded";
      default:
        return "other";
    }
  }
  bool predicts() const override { return true; }
  void slotMet(int slot, bool excluded) override {
    events.push_back("slot " + std::to_string(slot) + (excluded ? " excluded" : ""));
  }
  ListingRecord listingMet(int slot, int listing, const std::string& dosName,
                           ListingOutcome outcome) override {
    events.push_back(std::to_string(next) + " met " + std::to_string(slot) + "/" +
                     std::to_string(listing) + " " + dosName + ", " + said(outcome));
    return next++;
  }
  void listingRead(ListingRecord listing, const std::string& readName) override {
    events.push_back(std::to_string(listing) + " read " + readName);
  }
  void listingPassedOver(ListingRecord listing, const std::string& readName, const HostStatus&,
                         ListingOutcome why) override {
    events.push_back(std::to_string(listing) + " passed over " + readName + ", " + said(why));
  }
  void listingOutcome(ListingRecord listing, ListingOutcome outcome,
                      CountLineChanges lines) override {
    events.push_back(std::to_string(listing) + " " + said(outcome) + " +" +
                     std::to_string(lines.added));
  }
  void recordShown(std::size_t record, std::size_t) override {
    events.push_back("record " + std::to_string(record) + " shown");
  }
};

// The walk tells the recorder of each listing as it meets it and hands the
// annotator that listing's number: what becomes of each (read, passed over,
// a change waiting, then put in place at the walk's end) is told of it.
TEST_F(SlotWalk, TheWalkTellsItsRecorderWhatBecameOfEachListingItMet) {
  conferences(conferenceFile(
      {active({"C:\\A\\", "C:\\B\\", "C:\\B\\", "C:\\A\\"}, -1, {4}), active({"C:\\A\\"})}));
  listing("A\\DIR1.txt");
  listing("B\\DIR2.txt", "OTHER.ZIP x\r\n");
  ExclusionTable exclusions;
  exclusions.excluded[2] = true;
  auto context = std::make_unique<StageContext>(host);
  WalkEvents recorder;
  context->recorder = &recorder;
  CountStore store;
  store.bind(*context, "DW-FILE.DAT");

  EXPECT_EQ(exitCodeOf([&] { annotateListings(*context, store, "", exclusions); }), -1);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                 "slot 1",
                                 "100 met 1/1 C:\\A\\DIR1.txt, not reached",
                                 "100 read C:\\A\\DIR1.txt",
                                 "record 0 shown",
                                 "100 would change +1",
                                 "101 met 1/2 C:\\B\\DIR2.txt, not reached",
                                 "101 read C:\\B\\DIR2.txt",
                                 "101 unchanged +0",
                                 "102 met 1/3 C:\\B\\DIR3.txt, not reached",
                                 "102 read C:\\B\\DIR3.txt",
                                 "102 passed over C:\\B\\DIR3.txt, missing",
                                 "103 met 1/4 C:\\A\\DIR4.txt, kept by slot",
                                 "slot 2 excluded",
                                 "104 met 2/1 C:\\A\\DIR1.txt, excluded",
                                 "100 changed +1",
                             }));
  EXPECT_EQ(onDisk("A\\DIR1.txt"), kAnnotated);
}

TEST(ConferenceSlotFields, DamagedLengthsAndCountsStayInsideTheirFields) {
  ConferenceSlot slot{};
  std::string bytes = conferenceSlotBytes(active({"C:\\A\\"}, 200));
  for (std::size_t i = 0; i < bytes.size(); ++i) slot[i] = static_cast<std::uint8_t>(bytes[i]);
  EXPECT_EQ(slotPath(slot, 0), "C:\\BBS\\CONF\\");
  EXPECT_EQ(slotPath(slot, 1), "C:\\A\\");
  EXPECT_EQ(slotListingCount(slot), 9);
  slot[kSlotPaths + kSlotPathSize] = 0xFF;
  EXPECT_EQ(slotPath(slot, 1).size(), kSlotPathCapacity);
  EXPECT_EQ(slotPath(slot, 1).substr(0, 5), "C:\\A\\");
}

}  // namespace
}  // namespace dtw
