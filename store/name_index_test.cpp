/*
 * Builds small stores in memory and checks which record number NameIndex answers for a name. Each
 * test fills a vector of records, hands it to build and passes the same vector to each lookup,
 * since the index keeps numbers and no names. A record's number is its position in the vector, so
 * the expected results are plain list positions. The last test fills the lookahead and empties it
 * again, oldest name first.
 */
#include "store/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/ascii_case.h"

namespace dtw {
namespace {

std::vector<DownloadRecord> recordsNamed(const std::vector<std::string>& names) {
  std::vector<DownloadRecord> records;
  for (const std::string& name : names) records.push_back(makeDownloadRecord(name, 0, 1));
  return records;
}

TEST(NameIndex, EveryByteAtEveryPlaceFoldsAsDosNamesDo) {
  // One record for each byte value at one place of a 12-character name: a
  // name is found at the first whose byte is the same ignoring ASCII case
  // (for a letter, its upper case comes first), and exactly at its own.
  for (std::size_t place = 0; place < kRecordNameCapacity; ++place) {
    // A fresh store for each place makes the byte value and the record number the same: names[65]
    // holds 'A' at that place and is record 65.
    std::vector<std::string> names;
    for (int byte = 0; byte < 256; ++byte) {
      std::string name = "abcdEFGH.z1p";
      name[place] = static_cast<char>(byte);
      names.push_back(name);
    }
    std::vector<DownloadRecord> records = recordsNamed(names);
    NameIndex index;
    index.build(records, records.size());
    for (std::size_t byte = 0; byte < 256; ++byte) {
      // The expected number is worked out without the index: for 'a' (97) the search stops at 'A'
      // (65), for a byte that is no letter at the byte itself. It cannot pass 255, because a byte
      // matches itself.
      std::size_t first = 0;
      while (dos::upperAscii(static_cast<char>(first)) !=
             dos::upperAscii(static_cast<char>(byte))) {
        ++first;
      }
      ASSERT_EQ(index.find(records, names[byte]), first) << place << " " << byte;
      ASSERT_EQ(index.findExact(records, names[byte]), byte);
    }
  }
}

TEST(NameIndex, NamesDifferingInLengthOrBeyondItAreApart) {
  // The explicit length keeps the NUL in the third name; from a plain literal it would end at "A"
  // and be a twin of record 1.
  std::vector<DownloadRecord> records =
      recordsNamed({"", "A", std::string("A\0", 2), "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKL"});
  // Bytes beyond a name's length belong to whoever wrote the record.
  records[1][kRecordName + 1] = 'q';
  // Record 3 now reads ABCDEFGHI like record 4, and only its length of 8 tells them apart.
  // "abcdefghi" must therefore give 4, although 3 comes first.
  records[3][kRecordName + 8] = 'I';
  NameIndex index;
  index.build(records, records.size());
  struct Case {
    std::string name;
    std::size_t found;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 1},
      {std::string("a\0", 2), 2},
      {"aq", NameIndex::kNone},
      {"abcdefgh", 3},
      {"abcdefghi", 4},
      {"abcdefghij", NameIndex::kNone},
      {"abcdefghijkl", 5},
      {"abcdefghijklm", NameIndex::kNone},  // 13 characters: no record
  };
  for (const Case& c : cases) EXPECT_EQ(index.find(records, c.name), c.found) << c.name;
}

TEST(NameIndex, SpellingsAnOlderStoreSplitAreFoundExactlyAndByTheFirst) {
  std::vector<DownloadRecord> records =
      recordsNamed({"Game.Exe", "OTHER.ZIP", "GAME.EXE", "game.exe", "GAME.EXE", "other.zip"});
  NameIndex index;
  index.build(records, records.size());
  struct Case {
    const char* name;
    // What find, findExact and findExactFirst return, in this order; entry equals exact where that
    // spelling exists and blind where it does not.
    std::size_t blind, exact, entry;
  };
  constexpr std::size_t kNone = NameIndex::kNone;
  const Case cases[] = {
      {"Game.Exe", 0, 0, 0},
      {"GAME.EXE", 0, 2, 2},  // the first of twins
      {"game.exe", 0, 3, 3},
      {"gAME.EXE", 0, kNone, 0},
      {"other.zip", 1, 5, 5},
      {"Other.Zip", 1, kNone, 1},
      {"NONE.ZIP", kNone, kNone, kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.find(records, c.name), c.blind) << c.name;
    EXPECT_EQ(index.findExact(records, c.name), c.exact) << c.name;
    EXPECT_EQ(index.findExactFirst(records, c.name), c.entry) << c.name;
  }
}

TEST(NameIndex, AppendedNamesAreFoundThroughEveryGrowth) {
  std::vector<DownloadRecord> records = recordsNamed({"OLD.ZIP", "old.zip"});
  NameIndex index;
  // Asks for room for these two records only, so that the appended names have to make the table
  // grow.
  index.build(records, records.size());
  for (int i = 0; i < 5000; ++i) {
    records.push_back(makeDownloadRecord("n" + std::to_string(i), 0, 1));
    // added enters just the last record, so it has to follow each push_back.
    index.added(records);
  }
  for (int i = 0; i < 5000; i += 7) {
    // The two old records come first, so n0 is record 2 and n7 is record 9. The capital N makes
    // each lookup fold case as well.
    ASSERT_EQ(index.find(records, "N" + std::to_string(i)), static_cast<std::size_t>(i + 2)) << i;
  }
  EXPECT_EQ(index.find(records, "Old.Zip"), 0u);
  EXPECT_EQ(index.findExact(records, "old.zip"), 1u);  // the split spelling outlives the growth
  EXPECT_EQ(index.find(records, "N5000"), NameIndex::kNone);
}

TEST(NameIndex, QueuedNamesComeOutInTurnCutTo12) {
  std::vector<DownloadRecord> records = recordsNamed({"A.ZIP"});
  NameIndex index;
  index.build(records, records.size());
  const char* names[] = {"A.ZIP", "B.ZIP", "ABCDEFGHIJKLMNOP", "a.zip"};
  int queued = 0;
  // Stopping at queueFull keeps the test independent of how many names the lookahead holds.
  for (; queued < 4 && !index.queueFull(); ++queued) {
    index.queue(records, names[queued], static_cast<std::uint8_t>(queued),
                10u + static_cast<unsigned>(queued));
  }
  ASSERT_GE(queued, 2);
  for (int i = 0; i < queued; ++i) {
    // A copy, because oldest() returns a reference into the ring and the name stays there only
    // until dropOldest.
    NameIndex::Waiting waiting = index.oldest();
    index.dropOldest();
    EXPECT_EQ(waiting.name(), std::string_view(names[i]).substr(0, 12));
    EXPECT_EQ(waiting.conference, i);
    EXPECT_EQ(waiting.count, 10u + static_cast<unsigned>(i));
    // Names 0 and 3 are A.ZIP and a.zip, both record 0; names 1 and 2 are in no record.
    EXPECT_EQ(index.find(records, waiting), i % 3 == 0 ? 0 : NameIndex::kNone) << i;
  }
  EXPECT_TRUE(index.queueEmpty());
}

}  // namespace
}  // namespace dtw
