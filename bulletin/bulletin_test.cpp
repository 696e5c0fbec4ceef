#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include <memory>

#include "dos/cp437.h"
#include "formats/store_file.h"
#include "tests/support/fake_platform.h"

namespace dtw {
namespace {

using namespace dtw::testing;

std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}
const std::string kRule(78, '=');

// The bulletin split at CR LF; a line holding a stray CR or LF would show.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string asUtf8(std::string_view cp437) {
  std::string out;
  appendCp437AsUtf8(out, cp437);
  return out;
}

// A row with both of its places empty, spelled out as the bulletin lays it.
std::string emptyRow(int row) {
  if (row == 10)
    return blanks(9) + "10.  " + blanks(16) + "0" + blanks(13) + " 20.  " + blanks(16) + "0";
  return blanks(10) + std::to_string(row) + ".  " + blanks(16) + "0" + blanks(13) + " " +
         std::to_string(row + 10) + ".  " + blanks(16) + "0";
}

struct Record {
  std::string name;
  std::int16_t downloads;
};

struct BulletinCase {
  const char* what;
  std::vector<Record> records;    // in store order
  std::vector<std::string> rows;  // rows 1.. as given; the rest must be empty
  std::string summary;            // behind the 17 blanks
};

std::vector<Record> equalCounts(int records, std::int16_t downloads) {
  std::vector<Record> out;
  for (int i = 1; i <= records; ++i) {
    out.push_back({"F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ZIP", downloads});
  }
  return out;
}

std::vector<Record> then(std::vector<Record> records, Record last) {
  records.push_back(std::move(last));
  return records;
}

// Row of two places named F<left>.ZIP and F<left+10>.ZIP, each with 4.
std::string equalRow(int row, int left, int right) {
  auto name = [](int i) {
    return "F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ZIP";
  };
  std::string label = row == 10 ? blanks(9) + "10.  " : blanks(10) + std::to_string(row) + ".  ";
  return label + name(left) + blanks(9) + "4" + blanks(13) + " " + std::to_string(row + 10) +
         ".  " + name(right) + blanks(9) + "4";
}

std::vector<std::string> equalRows(int shift) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 10; ++row) rows.push_back(equalRow(row, row - shift, row + 10 - shift));
  return rows;
}

const BulletinCase kCases[] = {
    {"three records, ties kept in store order",
     {{"ONE.ZIP", 5}, {"TWO.ZIP", 9}, {"SIX.ZIP", 5}},
     {blanks(10) + "1.  TWO.ZIP" + blanks(9) + "9" + blanks(6) + blanks(7) + " 11.  " + blanks(16) +
          "0",
      blanks(10) + "2.  ONE.ZIP" + blanks(9) + "5" + blanks(6) + blanks(7) + " 12.  " + blanks(16) +
          "0",
      blanks(10) + "3.  SIX.ZIP" + blanks(9) + "5" + blanks(6) + blanks(7) + " 13.  " + blanks(16) +
          "0",
      blanks(10) + "4.  " + blanks(16) + "0" + blanks(6) + blanks(7) + " 14.  " + blanks(16) + "0"},
     "3 Files downloaded at 19 transfers."},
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
         blanks(10) + "1.  FILE1.ZIP" + blanks(7) + "10000" + blanks(2) + blanks(7) +  //
             " 11.  R.ZIP" + blanks(11) + "3",
         blanks(10) + "2.  ABCDEFGHIJKL" + blanks(4) + "9999" + blanks(3) + blanks(7) +  //
             " 12.  Z.ZIP" + blanks(11) + "1",
         blanks(10) + "3.  K.ZIP" + blanks(11) + "1000" + blanks(3) + blanks(7) +  //
             " 13.  " + blanks(16) + "0",
         blanks(10) + "4.  C.ZIP" + blanks(11) + "100" + blanks(4) + blanks(7) +  //
             " 14.  " + blanks(16) + "0",
         blanks(10) + "5.  N.ZIP" + blanks(11) + "99" + blanks(5) + blanks(7) +  //
             " 15.  " + blanks(16) + "0",
         blanks(10) + "6.  T.ZIP" + blanks(11) + "10" + blanks(5) + blanks(7) +  //
             " 16.  " + blanks(16) + "0",
         blanks(10) + "7.  S.ZIP" + blanks(11) + "9" + blanks(6) + blanks(7) +  //
             " 17.  " + blanks(16) + "0",
         blanks(10) + "8.  A" + blanks(15) + "7" + blanks(6) + blanks(7) +  //
             " 18.  " + blanks(16) + "0",
         blanks(10) + "9.  B" + blanks(15) + "6" + blanks(6) + blanks(7) +  //
             " 19.  " + blanks(16) + "0",
         blanks(9) + "10.  C" + blanks(15) + "5" + blanks(6) + blanks(7) +  //
             " 20.  " + blanks(16) + "0",
     },
     "12 Files downloaded at 21239 transfers."},
    {"21 equal counts: the first 20 in store order", equalCounts(21, 4), equalRows(0),
     "21 Files downloaded at 84 transfers."},
    {"a greater count enters a full table and drops place 20",
     then(equalCounts(21, 4), {"HOT.ZIP", 5}),
     [] {
       std::vector<std::string> rows = equalRows(1);
       rows[0] = blanks(10) + "1.  HOT.ZIP" + blanks(9) + "5" + blanks(13) + " 11.  F10.ZIP" +
                 blanks(9) + "4";
       return rows;
     }(),
     "22 Files downloaded at 89 transfers."},
    {"zero and negative counts are summed, never placed",
     {{"ZERO.ZIP", 0}, {"NEG.ZIP", -3}, {"TWO.ZIP", 2}, {"LOW.ZIP", -32768}},
     {blanks(10) + "1.  TWO.ZIP" + blanks(9) + "2" + blanks(13) + " 11.  " + blanks(16) + "0"},
     "4 Files downloaded at -32769 transfers."},
    {"an empty store", {}, {}, "0 Files downloaded at 0 transfers."},
};

TEST(BulletinText, EveryLineOfTheBulletin) {
  for (const BulletinCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TopTable table;
    for (const Record& record : c.records) rankRecord(table, record.name, record.downloads);
    std::vector<std::string> lines =
        linesOf(bulletinText(table, static_cast<std::int32_t>(c.records.size())));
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
    EXPECT_EQ(lines[5], blanks(57) + "All-time ranking");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "     PLACE:   FILENAME:       DOWNS:     PLACE:   FILENAME:       DOWNS:");
    EXPECT_EQ(lines[8], kRule);
    EXPECT_EQ(lines[9], "");
    for (int row = 1; row <= 10; ++row) {
      std::size_t i = static_cast<std::size_t>(row - 1);
      EXPECT_EQ(lines[9 + i + 1], i < c.rows.size() ? c.rows[i] : emptyRow(row)) << "row " << row;
    }
    EXPECT_EQ(lines[20], kRule);
    EXPECT_EQ(lines[21], blanks(17) + c.summary);
    EXPECT_EQ(lines[22], kRule);
  }
}

struct WriteBulletin : ::testing::Test {
  ScratchDir dir;
  FakePlatform host{dir.path};
  std::string oldBulletin = "\r\n old bulletin \r\n";

  void SetUp() override {
    std::string store;
    for (const auto& [name, downloads] : {std::pair{"A.ZIP", 3}, {"B.ZIP", 7}}) {
      DownloadRecord record = makeDownloadRecord(name, static_cast<std::int16_t>(downloads), 1);
      store.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    writeFileBytes(dir.path / "DW-FILE.DAT", store);
    writeFileBytes(dir.path / "TOPDOWNS.ASC", oldBulletin);
  }
  std::string expectedText() {
    TopTable table;
    rankRecord(table, "A.ZIP", 3);
    rankRecord(table, "B.ZIP", 7);
    return bulletinText(table, 2);
  }
  // Writes the bulletin as the end of a run does; the exit code of a stop,
  // or -1 when it returned.
  int writeOn(FakePlatform& platform) {
    Console console;
    CountStore store;
    openConsole(console, platform);
    bindStore(store, "DW-FILE.DAT");
    // The run has loaded the store by the time it writes the bulletin.
    return exitCodeOf([&] {
      countFiles(console, store);
      writeBulletin(console, store, 2);
    });
  }
  bool exists(const char* name) { return std::filesystem::exists(dir.path / name); }
};

TEST_F(WriteBulletin, TheNewBulletinIsSyncedAndThenReplacesTheOld) {
  EXPECT_EQ(writeOn(host), -1);
  EXPECT_EQ(readFileBytes(dir.path / "TOPDOWNS.ASC"), expectedText());
  EXPECT_FALSE(exists("TOPDOWNS.NEW"));
  std::vector<std::string> bulletinOps;
  for (const std::string& op : host.ops) {
    if (op.find("TOPDOWNS") != std::string::npos) bulletinOps.push_back(op);
  }
  EXPECT_EQ(bulletinOps, (std::vector<std::string>{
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
  for (const Fault& fault : {Fault{Op::Create, 5, "Runtime error 005 at 0041:0001.\r\n"},
                             Fault{Op::Write, 101, "Runtime error 101 at 0041:0002.\r\n"},
                             Fault{Op::Sync, 162, "Runtime error 162 at 0041:0003.\r\n"},
                             Fault{Op::Close, 5, "Runtime error 005 at 0041:0004.\r\n"},
                             Fault{Op::Replace, 5, "Runtime error 005 at 0041:0005.\r\n"}}) {
    SCOPED_TRACE(fault.report);
    std::filesystem::remove(dir.path / "TOPDOWNS.NEW");
    FakePlatform faulty{dir.path};
    faulty.failOn(fault.op, 1, fault.code, "TOPDOWNS");
    EXPECT_EQ(writeOn(faulty), fault.code);
    EXPECT_NE(faulty.out.find("Writing Bulletin: TOPDOWNS.ASC\n" + std::string(fault.report)),
              std::string::npos)
        << faulty.out;
    EXPECT_EQ(readFileBytes(dir.path / "TOPDOWNS.ASC"), oldBulletin);
    EXPECT_EQ(exists("TOPDOWNS.NEW"), fault.op != Op::Create);
    if (fault.op == Op::Sync || fault.op == Op::Close || fault.op == Op::Replace) {
      EXPECT_EQ(readFileBytes(dir.path / "TOPDOWNS.NEW"), expectedText());
    }
  }
}

}  // namespace
}  // namespace dtw
