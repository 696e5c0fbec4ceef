/*
 * Pins the bulletin down in two layers: first its bytes, then the way they reach the disk. The
 * text tests feed records straight to rankRecord in store order and compare what bulletinText
 * makes of the table, with no store or platform involved. The writing tests run writeBulletin on a
 * bound and counted store, first on an in-memory host that logs operations and can fail a chosen
 * one, then on a real directory with a symbolic link. Those take their expected bytes from
 * rankRecord and bulletinText themselves, so the layout is held by the text tests alone.
 */
#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "dos/cp437.h"
#ifndef _WIN32
#include "platform/posix_platform.h"
#endif
#include "tests/support/board.h"
#include "tests/support/board_files.h"
#include "tests/support/scratch_dir.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// As wide as kTableRuleWidth in bulletin.cpp, but written out again here, so that a change of the
// width there shows up as a failure.
const std::string kRule(78, '=');

// The bulletin split at CR LF; a line holding a stray CR or LF would show.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // Searches for the pair, not for a single byte, so a lone CR or LF stays inside its line and
    // makes the comparison with the expected line fail.
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // The marker makes an unterminated last line differ from what is expected even when its
      // visible characters are right.
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Steps over both bytes of the CR LF. A text that ends in CR LF leaves start at its size, so
    // no empty line is added after the last one.
    start = end + 2;
  }
  return lines;
}

// Turns heading bytes back into the glyphs as drawn, so the expected headings can stand in the
// test as a picture. It checks the table in boxLine from the other direction: a wrong byte there
// comes back as another glyph.
std::string asUtf8(std::string_view cp437) {
  std::string out;
  appendCp437AsUtf8(out, cp437);
  return out;
}

struct Record {
  std::string name;
  std::int16_t downloads;
};

// One store and the lines that depend on it. The heading, rules and column heads are the same for
// every case and are checked in the test itself.
struct BulletinCase {
  const char* what;
  // The order matters, since it decides the rank among equal counts. The number of records also
  // serves as the count of files in the summary.
  std::vector<Record> records;    // in store order
  // Without the CR LF, which linesOf takes off. Row 1 holds places 1 and 11, row 10 holds places
  // 10 and 20.
  std::vector<std::string> rows;  // the ten rows of places
  std::string summary;
};

// F01.ZIP, F02.ZIP, ... each with the same count.
std::vector<Record> equalCounts(int records, std::int16_t downloads) {
  std::vector<Record> out;
  for (int i = 1; i <= records; ++i) {
    // The zero in front keeps the names equally long up to 99 records, so the rows of these cases
    // differ only in their digits.
    out.push_back({"F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ZIP", downloads});
  }
  return out;
}

// Takes the list by value and returns it with one more record at the end, so the added record is
// the last that rankRecord sees.
std::vector<Record> then(std::vector<Record> records, Record last) {
  records.push_back(std::move(last));
  return records;
}

// Each case holds one rule of ranking or padding. In the full table, HOT.ZIP with 5 finds place 1
// holding 4, enters there and shifts the rest down, so F20.ZIP falls off; F21.ZIP had found no
// place below 4 and never entered. The sum still takes in both: 21 * 4 + 5 = 89. In the padding
// case, 10000 is followed by 2 + 7 + 1 = 10 blanks and 9 by 6 + 7 + 1 = 14, so the right column
// starts at the same position.
const BulletinCase kCases[] = {
    {"three records, ties kept in store order",
     {{"ONE.ZIP", 5}, {"TWO.ZIP", 9}, {"SIX.ZIP", 5}},
     {
         "          1.  TWO.ZIP         9              11.                  0",
         "          2.  ONE.ZIP         5              12.                  0",
         "          3.  SIX.ZIP         5              13.                  0",
         "          4.                  0              14.                  0",
         "          5.                  0              15.                  0",
         "          6.                  0              16.                  0",
         "          7.                  0              17.                  0",
         "          8.                  0              18.                  0",
         "          9.                  0              19.                  0",
         "         10.                  0              20.                  0",
     },
     "                 3 Files downloaded at 19 transfers."},
    {"counts padded by their digits, 10000 in place 1",
     {{"FILE1.ZIP", 10000},
      {"K.ZIP", 1000},
      {"ABCDEFGHIJKL", 9999},
      {"C.ZIP", 100},
      {"N.ZIP", 99},
      {"T.ZIP", 10},
      {"S.ZIP", 9},
      {"A", 7},
      {"B", 6},
      {"C", 5},
      {"R.ZIP", 3},
      {"Z.ZIP", 1}},
     {
         "          1.  FILE1.ZIP       10000          11.  R.ZIP           3",
         "          2.  ABCDEFGHIJKL    9999           12.  Z.ZIP           1",
         "          3.  K.ZIP           1000           13.                  0",
         "          4.  C.ZIP           100            14.                  0",
         "          5.  N.ZIP           99             15.                  0",
         "          6.  T.ZIP           10             16.                  0",
         "          7.  S.ZIP           9              17.                  0",
         "          8.  A               7              18.                  0",
         "          9.  B               6              19.                  0",
         "         10.  C               5              20.                  0",
     },
     "                 12 Files downloaded at 21239 transfers."},
    {"21 equal counts: the first 20 in store order",
     equalCounts(21, 4),
     {
         "          1.  F01.ZIP         4              11.  F11.ZIP         4",
         "          2.  F02.ZIP         4              12.  F12.ZIP         4",
         "          3.  F03.ZIP         4              13.  F13.ZIP         4",
         "          4.  F04.ZIP         4              14.  F14.ZIP         4",
         "          5.  F05.ZIP         4              15.  F15.ZIP         4",
         "          6.  F06.ZIP         4              16.  F16.ZIP         4",
         "          7.  F07.ZIP         4              17.  F17.ZIP         4",
         "          8.  F08.ZIP         4              18.  F18.ZIP         4",
         "          9.  F09.ZIP         4              19.  F19.ZIP         4",
         "         10.  F10.ZIP         4              20.  F20.ZIP         4",
     },
     "                 21 Files downloaded at 84 transfers."},
    {"a greater count enters a full table and drops place 20",
     then(equalCounts(21, 4), {"HOT.ZIP", 5}),
     {
         "          1.  HOT.ZIP         5              11.  F10.ZIP         4",
         "          2.  F01.ZIP         4              12.  F11.ZIP         4",
         "          3.  F02.ZIP         4              13.  F12.ZIP         4",
         "          4.  F03.ZIP         4              14.  F13.ZIP         4",
         "          5.  F04.ZIP         4              15.  F14.ZIP         4",
         "          6.  F05.ZIP         4              16.  F15.ZIP         4",
         "          7.  F06.ZIP         4              17.  F16.ZIP         4",
         "          8.  F07.ZIP         4              18.  F17.ZIP         4",
         "          9.  F08.ZIP         4              19.  F18.ZIP         4",
         "         10.  F09.ZIP         4              20.  F19.ZIP         4",
     },
     "                 22 Files downloaded at 89 transfers."},
    {"zero and negative counts are summed, never placed",
     {{"ZERO.ZIP", 0}, {"NEG.ZIP", -3}, {"TWO.ZIP", 2}, {"LOW.ZIP", -32768}},
     {
         "          1.  TWO.ZIP         2              11.                  0",
         "          2.                  0              12.                  0",
         "          3.                  0              13.                  0",
         "          4.                  0              14.                  0",
         "          5.                  0              15.                  0",
         "          6.                  0              16.                  0",
         "          7.                  0              17.                  0",
         "          8.                  0              18.                  0",
         "          9.                  0              19.                  0",
         "         10.                  0              20.                  0",
     },
     "                 4 Files downloaded at -32769 transfers."},
    {"an empty store",
     {},
     {
         "          1.                  0              11.                  0",
         "          2.                  0              12.                  0",
         "          3.                  0              13.                  0",
         "          4.                  0              14.                  0",
         "          5.                  0              15.                  0",
         "          6.                  0              16.                  0",
         "          7.                  0              17.                  0",
         "          8.                  0              18.                  0",
         "          9.                  0              19.                  0",
         "         10.                  0              20.                  0",
     },
     "                 0 Files downloaded at 0 transfers."},
};

// Callers' ANSI terminals must never get an escape sequence from a name a
// damaged log put in the store.
TEST(BulletinText, AControlByteInANameIsWrittenAsAQuestionMark) {
  TopTable table;
  rankRecord(table, std::string("\x1B[2J.ZIP", 9), 5);
  // The length is given because the name holds a zero byte, at which a plain C string would end.
  // Three of its seven bytes are control bytes: 0x00, 0x7F and 0x1F.
  rankRecord(table, std::string("A\0B\x7F\x1F.Z", 7), 4);
  std::string text = bulletinText(table, 2);
  EXPECT_NE(text.find("?[2J.ZIP"), std::string::npos);
  EXPECT_NE(text.find("A?B??.Z"), std::string::npos);
  std::string body = text;
  // The CR LF pairs are the only control bytes the text may hold. With them taken out, the loop
  // below can demand that no control byte is left, which also catches a lone CR or LF.
  for (std::size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n")) {
    body.erase(at, 2);
  }
  for (char c : body) {
    // The heading's glyphs lie above 0x7F and would be negative where char is signed, failing the
    // test for 0x20 and up.
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << static_cast<int>(byte);
  }
  // The table, like the store, keeps the bytes as counted.
  EXPECT_EQ(table.places[0].name, std::string("\x1B[2J.ZIP", 9));
}

TEST(BulletinText, EveryLineOfTheBulletin) {
  for (const BulletinCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TopTable table;
    // Starts from a fresh table for each case, as rankRecord only adds to what is there.
    for (const Record& record : c.records) rankRecord(table, record.name, record.downloads);
    std::vector<std::string> lines =
        linesOf(bulletinText(table, static_cast<std::int32_t>(c.records.size())));
    // Ten lines before the places, ten rows, then rule, summary and rule. It must be an ASSERT:
    // the checks below index lines up to 22.
    ASSERT_EQ(lines.size(), 23u);

    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(asUtf8(lines[1]),
              "     ╓╥╖╓─╖╥─╖    ╓╖╓╖    ╥─╖╓─╖╥ ╥╥─╖╥  ╓─╖╓─╖╥─╖╓╖ ╥─╖    ╥─╖╥╥  ╓╖ ╓╖");
    EXPECT_EQ(asUtf8(lines[2]),
              "      ║ ║ ║╟─╜    ╓╜║║    ║ ║║ ║║║║║ ║║  ║ ║╟─╢║ ║╟─ ║ ║    ╟─ ║║  ╟─ ╙─╖");
    EXPECT_EQ(asUtf8(lines[3]),
              "      ║ ║ ║║      ║ ║║    ║ ║║ ║║║║║ ║║  ║ ║║ ║║ ║║  ║ ║    ║  ║║  ║    ║");
    EXPECT_EQ(asUtf8(lines[4]),
              "      ╨ ╙─╜╨      ╙╜╙╜    ╨─╜╙─╜╙╨╜╨ ╙╨─╜╙─╜╨ ╨╨─╜╙─╜╨─╜    ╨  ╨╨─╜╙─╜╙─╜");
    EXPECT_EQ(lines[1].size(), 72u);  // one byte a glyph
    EXPECT_EQ(lines[2].size(), 73u);
    EXPECT_EQ(lines[5],
              "                                                         All-time ranking");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "     PLACE:   FILENAME:       DOWNS:     PLACE:   FILENAME:       DOWNS:");
    EXPECT_EQ(lines[8], kRule);
    EXPECT_EQ(lines[9], "");
    // Guards the loop below, which reads ten rows of the case whatever their number.
    ASSERT_EQ(c.rows.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(lines[10 + i], c.rows[i]) << "row " << i + 1;
    EXPECT_EQ(lines[20], kRule);
    EXPECT_EQ(lines[21], c.summary);
    EXPECT_EQ(lines[22], kRule);
  }
}

struct WriteBulletin : ::testing::Test {
  // Must be declared before host, which is bound to a member of it; members are initialized in the
  // order of their declaration.
  Board board;
  MemoryPlatform& host = board.host;
  // Differs from any text bulletinText makes, so a test can tell whether the old bulletin is still
  // there.
  std::string oldBulletin = "\r\n old bulletin \r\n";

  void SetUp() override {
    board.writeStore({{"A.ZIP", 3}, {"B.ZIP", 7}});
    board.writeFile("TOPDOWNS.ASC", oldBulletin);
  }
  // The same two records as SetUp puts in the store, ranked without it. B.ZIP with 7 enters before
  // A.ZIP with 3, although it comes later.
  std::string expectedText() {
    TopTable table;
    rankRecord(table, "A.ZIP", 3);
    rankRecord(table, "B.ZIP", 7);
    return bulletinText(table, 2);
  }
  // Writes the bulletin as the end of a run does; the exit code of a stop,
  // or -1 when it returned.
  int write() {
    // A new context and store for each call, so that a run stopped by a fault leaves nothing in
    // them for the next round of the same test.
    auto context = std::make_unique<StageContext>(host);
    CountStore store;
    store.bind(*context, "DW-FILE.DAT");
    // The run has loaded the store by the time it writes the bulletin.
    int code = exitCodeOf([&] {
      store.countFiles();
      writeBulletin(*context, store, 2);
    });
    // Reached after a stop too, since exitCodeOf has by then turned the stop into a code.
    host.endProcess();
    return code;
  }
  bool exists(const char* name) { return board.exists(name); }
};

TEST_F(WriteBulletin, TheNewBulletinIsSyncedAndThenReplacesTheOld) {
  EXPECT_EQ(write(), -1);
  EXPECT_EQ(board.file("TOPDOWNS.ASC"), expectedText());
  EXPECT_FALSE(exists("TOPDOWNS.NEW"));
  std::vector<std::string> bulletinOps;
  // Keeps only operations that name the bulletin or its new file; reading the store is logged by
  // the same host and is of no concern here.
  for (const std::string& op : host.opTexts()) {
    if (op.find("TOPDOWNS") != std::string::npos) bulletinOps.push_back(op);
  }
  // The order is the point. The link is looked up before anything is created, the bytes are synced
  // before the close, and the replace comes last, so TOPDOWNS.ASC never names a file that is not
  // yet complete and on the disk.
  EXPECT_EQ(bulletinOps, (std::vector<std::string>{
                             "links TOPDOWNS.ASC",
                             "create TOPDOWNS.NEW",
                             "write TOPDOWNS.NEW " + std::to_string(expectedText().size()),
                             "sync TOPDOWNS.NEW",
                             "close TOPDOWNS.NEW",
                             "replace TOPDOWNS.ASC by TOPDOWNS.NEW",
                         }));
}

TEST_F(WriteBulletin, AFailureStopsTheRunAndLeavesTheOldBulletinWhole) {
  struct Fault {
    Op op;
    int code;
    const char* report;
  };
  // One fault for each step of the writing, in the order the steps are taken. Each has its own
  // address in the report, so a failure that is checked under another step's site would show even
  // where the codes are equal, as with the three of code 5.
  for (const Fault& fault : {Fault{Op::Links, 2, "Runtime error 002 at 0041:0006.\r\n"},
                             Fault{Op::Create, 5, "Runtime error 005 at 0041:0001.\r\n"},
                             Fault{Op::Write, 101, "Runtime error 101 at 0041:0002.\r\n"},
                             Fault{Op::Sync, 162, "Runtime error 162 at 0041:0003.\r\n"},
                             Fault{Op::Close, 5, "Runtime error 005 at 0041:0004.\r\n"},
                             Fault{Op::Replace, 5, "Runtime error 005 at 0041:0005.\r\n"}}) {
    SCOPED_TRACE(fault.report);
    // A TOPDOWNS.NEW left by the round before would satisfy the check for its existence below,
    // whatever this round did.
    host.remove("TOPDOWNS.NEW");
    host.out.clear();
    host.failOn(fault.op, 1, fault.code, "TOPDOWNS");
    EXPECT_EQ(write(), fault.code);
    // The report has to follow the stage's line directly, with nothing printed between them.
    EXPECT_NE(host.out.find("Writing Bulletin: TOPDOWNS.ASC\n" + std::string(fault.report)),
              std::string::npos)
        << host.out;
    EXPECT_EQ(board.file("TOPDOWNS.ASC"), oldBulletin);
    // A failed link lookup or create stops the run before there is a new file. From the write on
    // it exists, and is left behind.
    EXPECT_EQ(exists("TOPDOWNS.NEW"), fault.op != Op::Links && fault.op != Op::Create);
    // Only once the write has succeeded must the new file hold the whole text; after a failed
    // write its contents are left unchecked.
    if (fault.op == Op::Sync || fault.op == Op::Close || fault.op == Op::Replace) {
      EXPECT_EQ(board.file("TOPDOWNS.NEW"), expectedText());
    }
  }
}

#ifndef _WIN32
// The POSIX platform on a real disk, its output and its way out kept for
// the test: symbolic links exist only there.
class DiskHost : public PosixPlatform {
 public:
  using PosixPlatform::PosixPlatform;
  std::string out;
  std::string err;
  void writeStderr(std::string_view bytes) override { err.append(bytes); }
  // Throws in place of ending the process, which would take the test program with it. The throw
  // also keeps the promise of noreturn, as control does not come back to the caller.
  [[noreturn]] void exitProcess(int code) override { throw ExitCalled{code}; }

 protected:
  // Collects the bytes and does not hand them on to the base class, so the report of a stop can be
  // searched in out.
  HostStatus putStdout(std::string_view bytes) override {
    out.append(bytes);
    return {};
  }
};

// A bulletin kept in the board's bulletin folder and linked into the
// working directory: the link stays, and the file it leads to is replaced
// from a TOPDOWNS.NEW beside it. A link that leads nowhere stops the run
// and stays as it was.
TEST(BulletinOnDisk, ALinkedBulletinStaysALinkAndItsFileIsReplaced) {
  ScratchDir dir;
  DiskHost host{dir.path.string()};
  std::filesystem::path bulletins = dir.path / "BULLETIN";
  std::filesystem::create_directories(bulletins);
  writeFileBytes(dir.path / "DW-FILE.DAT", storeFile({{"A.ZIP", 3}, {"B.ZIP", 7}}));
  // In lower case, so its name differs from the link's by more than the folder. A replacement that
  // joined the folder to the fixed bulletin name would miss this file.
  writeFileBytes(bulletins / "topdowns.asc", "old bulletin\r\n");
  // The target is relative, and so is read from the folder that holds the link, not from the
  // test's own working directory.
  std::filesystem::create_symlink("BULLETIN/topdowns.asc", dir.path / "TOPDOWNS.ASC");
  // Called twice below, before and after the linked file is removed; the host and its collected
  // output carry over from one call to the next.
  auto write = [&] {
    auto context = std::make_unique<StageContext>(host);
    CountStore store;
    store.bind(*context, "DW-FILE.DAT");
    return exitCodeOf([&] {
      store.countFiles();
      writeBulletin(*context, store, 2);
    });
  };
  TopTable table;
  rankRecord(table, "A.ZIP", 3);
  rankRecord(table, "B.ZIP", 7);

  EXPECT_EQ(write(), -1) << host.err;
  ASSERT_TRUE(std::filesystem::is_symlink(dir.path / "TOPDOWNS.ASC"));
  // The link's own text is compared, since a link made anew with another path to the same file
  // would pass the check above.
  EXPECT_EQ(std::filesystem::read_symlink(dir.path / "TOPDOWNS.ASC"), "BULLETIN/topdowns.asc");
  EXPECT_EQ(readFileBytes(bulletins / "topdowns.asc"), bulletinText(table, 2));
  // The new file was made beside the file the link leads to and renamed onto it, so neither that
  // folder nor the working directory keeps a TOPDOWNS.NEW.
  EXPECT_FALSE(std::filesystem::exists(bulletins / "TOPDOWNS.NEW"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "TOPDOWNS.NEW"));

  // Leaves the link in place but leading nowhere.
  std::filesystem::remove(bulletins / "topdowns.asc");
  // The stop comes from the check on resolveLinks, before beginReplacement is called. That is why
  // the checks below find the link as it was, no file made at its far end and no TOPDOWNS.NEW.
  EXPECT_EQ(write(), dos::kFileNotFound);
  // The output of both runs is in out, but the first one returned without a stop, so a report
  // found here belongs to the second.
  EXPECT_NE(host.out.find("Runtime error 002 at 0041:0006."), std::string::npos) << host.out;
  EXPECT_NE(host.err.find("cannot follow the link TOPDOWNS.ASC"), std::string::npos) << host.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "TOPDOWNS.ASC"));
  EXPECT_FALSE(std::filesystem::exists(bulletins / "topdowns.asc"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "TOPDOWNS.NEW"));
}
#endif

}  // namespace
}  // namespace dtw
