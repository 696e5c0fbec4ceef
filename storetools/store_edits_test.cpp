/*
 * Tests the name check and the two in-memory edits without a store file or a console. Cases are
 * written as plain Rec values; encode turns them into store records, the edit runs on those, and
 * decode turns the result back, so that one EXPECT_EQ compares names, counts, conferences and
 * order together.
 */
#include "storetools/store_edits.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

struct Rec {
  std::string name;
  int downloads;
  // Cases where the conference does not matter leave it out and get 1 both before and after the
  // edit.
  int conference = 1;
  // EXPECT_EQ on whole vectors needs this; being defaulted, it takes in a field added later
  // without a change here.
  bool operator==(const Rec&) const = default;
};

// Counts are narrowed to 16 bits, so a case must stay within -32768 to 32767 for decode to give
// back the number it was written with.
std::vector<DownloadRecord> encode(const std::vector<Rec>& records) {
  std::vector<DownloadRecord> out;
  for (const Rec& r : records) {
    out.push_back(makeDownloadRecord(r.name, static_cast<std::int16_t>(r.downloads),
                                     static_cast<std::uint8_t>(r.conference)));
  }
  return out;
}

std::vector<Rec> decode(const std::vector<DownloadRecord>& records) {
  std::vector<Rec> out;
  for (const DownloadRecord& r : records) {
    out.push_back({std::string(recordName(r)), recordDownloads(r), r[kRecordConference]});
  }
  return out;
}

TEST(DownloadName, OneToTwelveCharactersNoBlankNoControlByte) {
  EXPECT_TRUE(isDownloadName("A"));
  EXPECT_TRUE(isDownloadName("PKZ204G.EXE"));
  // The literal is split because a hex escape takes every hex digit after it: B and E would
  // otherwise be read as part of \x84.
  EXPECT_TRUE(
      isDownloadName("\x84"
                     "BER.ZIP"));
  EXPECT_TRUE(isDownloadName("ABCDEFGH.ZIP"));
  EXPECT_FALSE(isDownloadName(""));
  // Nine characters, a dot and three more make 13, one over the limit that the 12 of ABCDEFGH.ZIP
  // just meets.
  EXPECT_FALSE(isDownloadName("ABCDEFGHI.ZIP"));
  EXPECT_FALSE(isDownloadName("A B.ZIP"));
  EXPECT_FALSE(isDownloadName("A\tB.ZIP"));
  EXPECT_FALSE(isDownloadName("A\x7F.ZIP"));
}

// The records that merge are every spelling of either name; the first of
// them keeps its place and conference.
TEST(RenameRecords, TheFirstOfEitherNameKeepsItsPlaceAndTakesTheSum) {
  struct Case {
    const char* what;
    std::vector<Rec> before;
    std::string oldName, newName;
    std::vector<Rec> after;
  };
  // The expected name is always newName as spelled in the case, even where the kept record had
  // another spelling, as new.zip becoming NEW.ZIP shows. The saturating case sums to 33000 and is
  // held at 32767.
  const Case cases[] = {
      {"plain rename",
       {{"A.ZIP", 3}, {"OLD.ZIP", 5, 4}, {"C.ZIP", 1}},
       "old.zip",
       "NEW.ZIP",
       {{"A.ZIP", 3}, {"NEW.ZIP", 5, 4}, {"C.ZIP", 1}}},
      {"NEW later: OLD's place",
       {{"OLD.ZIP", 5, 2}, {"B.ZIP", 1}, {"NEW.ZIP", 7, 3}},
       "OLD.ZIP",
       "NEW.ZIP",
       {{"NEW.ZIP", 12, 2}, {"B.ZIP", 1}}},
      {"NEW earlier: NEW's place",
       {{"new.zip", 7, 3}, {"B.ZIP", 1}, {"OLD.ZIP", 5, 2}},
       "OLD.ZIP",
       "NEW.ZIP",
       {{"NEW.ZIP", 12, 3}, {"B.ZIP", 1}}},
      {"split spellings of OLD made one",
       {{"old.zip", 2}, {"OLD.ZIP", 3}, {"Old.Zip", 4}},
       "OLD.ZIP",
       "OLD.ZIP",
       {{"OLD.ZIP", 9}}},
      {"the sum saturates",
       {{"OLD.ZIP", 32000}, {"NEW.ZIP", 1000}},
       "OLD.ZIP",
       "NEW.ZIP",
       {{"NEW.ZIP", 32767}}},
      {"negative and zero counts add as they are",
       {{"OLD.ZIP", -4}, {"NEW.ZIP", 0}, {"X", 1}},
       "OLD.ZIP",
       "NEW.ZIP",
       {{"NEW.ZIP", -4}, {"X", 1}}},
      {"an OLD longer than a record's name is found as the count cut it",
       {{"B.ZIP", 1}, {"LONGNAMEFILE", 6, 2}},
       "LongNameFile01.zip",
       "LONGNAME.ZIP",
       {{"B.ZIP", 1}, {"LONGNAME.ZIP", 6, 2}}},
      {"no record of OLD: nothing changes, NEW's record neither",
       {{"NEW.ZIP", 2}},
       "OLD.ZIP",
       "NEW.ZIP",
       {{"NEW.ZIP", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DownloadRecord> records = encode(c.before);
    Renamed renamed = renameRecords(records, c.oldName, c.newName);
    EXPECT_EQ(decode(records), c.after);
    // The expected found is taken from the label: a case whose oldName has no record must have "no
    // record" in its text, and other cases must not.
    EXPECT_EQ(renamed.found, std::string(c.what).find("no record") == std::string::npos);
  }
}

TEST(ForgetNames, EverySpellingGoesAndUnknownNamesAreReported) {
  // The record with an empty name must stay, since no given name is empty, and so must
  // LONGNAMEFIL, one character short of the cut name. GONE.ZIP shows that a count of 0 does not
  // hide a record from the search.
  std::vector<DownloadRecord> records = encode({{"file.zip", 2},
                                                {"KEEP.ZIP", 4},
                                                {"FILE.ZIP", 3},
                                                {"", 7},
                                                {"GONE.ZIP", 0},
                                                {"LONGNAMEFILE", 5},
                                                {"LONGNAMEFIL", 1}});
  // A file's name longer than a record's is the record the count cut it to.
  const std::vector<std::string> names = {"File.Zip", "NOPE.ZIP", "gone.zip", "LongNameFile01.zip"};
  Forgotten forgotten = forgetNames(records, names);
  EXPECT_EQ(decode(records), (std::vector<Rec>{{"KEEP.ZIP", 4}, {"", 7}, {"LONGNAMEFIL", 1}}));
  EXPECT_EQ(
      decode(forgotten.removed),
      (std::vector<Rec>{{"file.zip", 2}, {"FILE.ZIP", 3}, {"GONE.ZIP", 0}, {"LONGNAMEFILE", 5}}));
  // Unknown names come back whole and in the spelling given, ready for a warning.
  EXPECT_EQ(forgotten.unknown, (std::vector<std::string>{"NOPE.ZIP"}));
}

}  // namespace
}  // namespace dtw
