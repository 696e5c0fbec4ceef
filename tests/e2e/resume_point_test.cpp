// Two nights on a board in memory, through the whole run: what the second
// night counts once the log has grown, been rotated, cut or rewritten, or
// its DW-LAST.DAT record damaged or written by an older program. Every
// download line is counted exactly once, or, where the log no longer holds
// the last counted line, as the stamp search counts it, and the sysop is
// told; a damaged record stops the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/journal_file.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "tests/support/board.h"

namespace dtw {
namespace {

using testing::crlf;
using testing::stamp;

// A download line of that second, without its line end.
std::string down(int second, const std::string& name) {
  return testing::downloadLine(stamp(second), name, 1);
}

std::string logon(int second) {
  return stamp(second) + " Bob Caller logged on at 14400 bps";
}

using Counts = std::vector<std::pair<std::string, int>>;

// Node 0's log, its DW-LAST.DAT record and the store, as the nights see
// them.
struct Board {
  Board() { board.writeConfer({}); }  // a board with no conferences yet
  testing::Board board;

  std::string log() const { return file(board.logName(0)); }
  void setLog(const std::string& bytes) { board.writeFile(board.logName(0), bytes); }
  void append(const std::string& bytes) { setLog(log() + bytes); }
  std::string file(std::string_view name) const { return board.file(name); }
  void put(std::string_view name, const std::string& bytes) { board.writeFile(name, bytes); }
  MarkerRecord record() const {
    MarkerRecord record{};
    std::string bytes = file(kMarkerFileName);
    std::copy_n(bytes.begin(), record.size(), record.begin());
    return record;
  }
  void setRecord(const MarkerRecord& record) {
    std::string bytes = file(kMarkerFileName);
    bytes.replace(0, record.size(), reinterpret_cast<const char*>(record.data()), record.size());
    put(kMarkerFileName, bytes);
  }
  Counts counts() const {
    Counts counts;
    for (const testing::StoreRecord& record : board.records()) {
      counts.emplace_back(record.name, record.downloads);
    }
    return counts;
  }
  // The run's screen as it ends (stdout is no terminal).
  std::string runOnce() {
    EXPECT_EQ(board.runOnce(), 0);
    return board.host.out;
  }
  std::string err() const { return board.host.err; }
};

struct TwoNights {
  const char* what;
  std::string firstLog;
  std::function<void(Board&)> between;  // what happens to the board between the nights
  Counts after;                         // the store after the second night
  std::string warning = {};             // the second night's stderr: "" none, else it holds this
};

const std::string kNotHeld =
    "downtallywarden: warning: C:\\BBS\\udlog0.txt does not hold its last counted line where "
    "DW-LAST.DAT says: ";

TEST(ResumePoint, TwoNightsCountEveryDownloadOnce) {
  const std::string ab = crlf({down(1, "A.ZIP"), down(2, "B.ZIP")});
  const std::string abc = crlf({down(1, "A.ZIP"), down(2, "B.ZIP"), down(3, "C.ZIP")});
  const std::vector<TwoNights> cases = {
      {"a download of the last counted second, logged after the run",
       ab,
       [](Board& b) {
         b.append(crlf({down(2, "C.ZIP"), down(3, "D.ZIP")}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}, {"D.ZIP", 1}}},
      {"a half-written last line of the same second as the one before",
       ab + down(2, "C.ZIP").substr(0, 30),
       [](Board& b) { b.append(down(2, "C.ZIP").substr(30) + "\r\n"); },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}}},
      {"a stamp that recurs earlier in the log (the clock set back)",
       crlf({down(2, "A.ZIP"), down(1, "B.ZIP"), down(2, "C.ZIP")}),
       [](Board& b) { b.append(crlf({down(3, "D.ZIP")})); },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}, {"D.ZIP", 1}}},
      {"nothing new, but lines that are no downloads",
       ab,
       [](Board& b) {
         b.append(crlf({logon(2), logon(3)}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}}},
      {"a rotated log, longer than the old one: counted whole",
       ab,
       [](Board& b) {
         b.setLog(crlf({down(5, "C.ZIP"), down(6, "D.ZIP"), down(7, "E.ZIP")}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}, {"D.ZIP", 1}, {"E.ZIP", 1}},
       kNotHeld +
           "it was rewritten or cut at its head (other bytes stand there); the stamp "
           "search was used, and no line holds " +
           stamp(2) + ": counted from its start\n"},
      {"a log cut at its front: the stamp search goes on after C",
       abc,
       [](Board& b) {
         b.setLog(crlf({down(2, "B.ZIP"), down(3, "C.ZIP"), down(4, "D.ZIP")}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}, {"D.ZIP", 1}},
       kNotHeld +
           "it was rewritten or cut at its head (other bytes stand there); the stamp "
           "search was used: counted after the last line of " +
           stamp(3) + "\n"},
      {"a log cut before the last counted line: counted whole again",
       abc,
       [](Board& b) { b.setLog(crlf({down(1, "A.ZIP")})); },
       {{"A.ZIP", 2}, {"B.ZIP", 1}, {"C.ZIP", 1}},
       kNotHeld +
           "it was cut, or restored from an older copy (it ends before that line did); "
           "the stamp search was used, and no line holds " +
           stamp(3) + ": counted from its start\n"},
      {"a log cut after the last counted stamp",
       crlf({down(1, "A.ZIP"), down(1, "B.ZIP"), logon(2), logon(3)}),
       [](Board& b) {
         // Shorter than where B's line ended.
         b.setLog(crlf({down(1, "B.ZIP"), down(4, "C.Z")}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.Z", 1}},
       kNotHeld +
           "it was cut (it ends before that line did); the stamp search was used: "
           "counted after the last line of " +
           stamp(1) + "\n"},
      {"the last counted line rewritten in place",
       ab,
       [](Board& b) {
         b.setLog(crlf({down(1, "A.ZIP"), down(2, "X.ZIP")}) + crlf({down(3, "C.ZIP")}));
       },
       // B's stamp is still there: the search passes over X's line.
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}},
       kNotHeld +
           "it was rewritten or cut at its head (other bytes stand there); the stamp "
           "search was used: counted after the last line of " +
           stamp(2) + "\n"},
      {"a sound point that ends far beyond the log",
       ab,
       [](Board& b) {
         b.setRecord(makeMarkerRecord(stamp(2), LineExtent{std::uint64_t{1} << 40, 40, 7}));
         b.append(crlf({down(3, "C.ZIP")}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}},
       kNotHeld +
           "it was cut (it ends before that line did); the stamp search was used: "
           "counted after the last line of " +
           stamp(2) + "\n"},
      {"a sound point that ends beyond any offset a host can seek to",
       ab,
       [](Board& b) {
         b.setRecord(makeMarkerRecord(stamp(2), LineExtent{UINT64_MAX - 5, 40, 7}));
         b.append(crlf({down(3, "C.ZIP")}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}},
       kNotHeld +
           "it was cut (it ends before that line did); the stamp search was used: "
           "counted after the last line of " +
           stamp(2) + "\n"},
      {"a record from an older program, with no point",
       ab,
       [](Board& b) {
         b.setRecord(makeMarkerRecord(stamp(2)));
         b.append(crlf({down(3, "C.ZIP")}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}}},
      {"a lone CR at the end, its LF written later",
       crlf({down(1, "A.ZIP")}) + down(2, "B.ZIP") + "\r",
       [](Board& b) { b.append("\n" + crlf({down(2, "C.ZIP")})); },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}}},
      {"a stray Ctrl-Z: the lines after it are counted",
       down(1, "A.ZIP") + "\x1A" + crlf({down(2, "B.ZIP")}),
       [](Board& b) { b.append(crlf({down(3, "C.ZIP")})); },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}}},
      {"a Ctrl-Z at a line's start, a DOS tool's, before later lines",
       crlf({down(1, "A.ZIP")}) + "\x1A",
       [](Board& b) {
         b.append(crlf({down(2, "B.ZIP"), down(3, "C.ZIP")}));
       },
       {{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}}},
  };
  for (const TwoNights& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.setLog(c.firstLog);
    board.runOnce();
    c.between(board);
    board.runOnce();
    EXPECT_EQ(board.counts(), c.after);
    EXPECT_EQ(board.err(),
              c.warning.empty() ? c.warning : c.warning + "downtallywarden: 1 warning\n");
  }
}

// A point that carries the program's tag but fails its check was damaged
// since it was written: read by its marker alone it would count lines
// twice or skip them, so the run stops as on a damaged DW-LAST.DAT, before
// it counts or writes anything, naming the node.
TEST(ResumePoint, ADamagedPointStopsTheRunAsADamagedRecordFile) {
  struct Damage {
    const char* what;
    std::function<void(MarkerRecord&)> damage;
  };
  const std::vector<Damage> cases = {
      {"a bit of the point's end", [](MarkerRecord& r) { r[kPointEnd] ^= 0x01; }},
      {"a bit of the check", [](MarkerRecord& r) { r[kPointCheck + 3] ^= 0x80; }},
      {"the marker, written over by an older program that left the point",
       [](MarkerRecord& r) { r[kMarkerChars + 18] = '9'; }},
      {"a point that names no line, its check made anew",
       [](MarkerRecord& r) {
         MarkerRecord empty = makeMarkerRecord(markerText(r), LineExtent{0, 1, 0});
         r = empty;
       }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.setLog(crlf({down(1, "A.ZIP"), down(2, "B.ZIP")}));
    board.runOnce();
    board.append(crlf({down(3, "C.ZIP")}));
    MarkerRecord record = board.record();
    c.damage(record);
    board.setRecord(record);
    const std::string markers = board.file(kMarkerFileName);
    const std::string store = board.file("DW-FILE.DAT");

    EXPECT_EQ(board.board.runOnce(), 100);
    EXPECT_NE(board.board.host.out.find("Runtime error 100 at 0023:0010."), std::string::npos);
    EXPECT_NE(board.err().find("the resume point of node 0's record fails its check"),
              std::string::npos)
        << board.err();
    EXPECT_EQ(board.file(kMarkerFileName), markers);
    EXPECT_EQ(board.file("DW-FILE.DAT"), store);
  }
}

// A second night over the same log from our record and from an older
// program's record of the same marker (the stamp search): the same screen.
// With nothing new, that is a night as it always was.
TEST(ResumePoint, ANightWithNothingNewShowsTheScreenItAlwaysDid) {
  const std::vector<std::pair<const char*, std::string>> logs = {
      {"the last line counted", crlf({down(1, "A.ZIP"), down(2, "B.ZIP")})},
      {"lines after it", crlf({down(1, "A.ZIP"), down(2, "B.ZIP"), logon(3), logon(4)})},
  };
  for (const auto& [what, log] : logs) {
    SCOPED_TRACE(what);
    Board ours;
    ours.setLog(log);
    ours.runOnce();
    Board older;
    older.put(kMarkerFileName, ours.file(kMarkerFileName));
    older.put("DW-FILE.DAT", ours.file("DW-FILE.DAT"));
    older.setLog(log);
    older.setRecord(makeMarkerRecord(markerText(ours.record())));
    ASSERT_TRUE(resumePointOf(ours.record()));
    EXPECT_EQ(ours.runOnce(), older.runOnce());
    EXPECT_EQ(ours.counts(), (Counts{{"A.ZIP", 1}, {"B.ZIP", 1}}));
  }
}

// A line end that completes the last counted line after the run belongs to
// it: the second night reads the next line as its first, exactly as on the
// twin board whose line was ended whole from the start (same counts, same
// spinner, same record).
TEST(ResumePoint, ALineEndWrittenAfterTheRunCompletesTheCountedLine) {
  struct Completion {
    const char* what;
    std::string firstEnd;   // how the counted line B ends in the first night
    std::string secondEnd;  // how it ends once the node has written on
  };
  const std::vector<Completion> cases = {
      {"a lone CR, then its LF", "\r", "\r\n"},
      {"a Ctrl-Z written over by CR LF", "\x1A", "\r\n"},
      {"a Ctrl-Z written over by CR", "\x1A", "\r"},
      {"a Ctrl-Z written over by LF", "\x1A", "\n"},
      {"a Ctrl-Z the node wrote on after", "\x1A", "\x1A"},
      {"a Ctrl-Z the node wrote a CR LF after", "\x1A", "\x1A\r\n"},
  };
  const std::string a = crlf({down(1, "A.ZIP")});
  const std::string b = down(2, "B.ZIP");
  const std::string later = crlf({down(2, "C.ZIP"), logon(3)});
  for (const Completion& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.setLog(a + b + c.firstEnd);
    board.runOnce();
    board.setLog(a + b + c.secondEnd + later);
    std::string screen = board.runOnce();

    Board twin;
    twin.setLog(a + b + c.secondEnd);
    twin.runOnce();
    twin.append(later);
    EXPECT_EQ(screen, twin.runOnce());
    EXPECT_EQ(board.counts(), (Counts{{"A.ZIP", 1}, {"B.ZIP", 1}, {"C.ZIP", 1}}));
    EXPECT_EQ(board.record(), twin.record());
  }
}

// CR LF, a lone CR and a bare LF each end a log line: a log written with
// any of them, or a mix, is counted over two nights as its CR LF twin is,
// and shows the same screen.
TEST(ResumePoint, EveryLineEndEndsALogLine) {
  const std::vector<std::string> first = {down(1, "A.ZIP"), logon(2), down(2, "B.ZIP")};
  const std::vector<std::string> second = {down(2, "C.ZIP"), down(3, "A.ZIP"), logon(4)};
  auto written = [](const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + ends[i % ends.size()];
    return bytes;
  };
  Board twin;
  twin.setLog(written(first, {"\r\n"}));
  const std::string twinFirst = twin.runOnce();
  twin.append(written(second, {"\r\n"}));
  const std::string twinSecond = twin.runOnce();
  ASSERT_EQ(twin.counts(), (Counts{{"A.ZIP", 2}, {"B.ZIP", 1}, {"C.ZIP", 1}}));

  const std::vector<std::pair<const char*, std::vector<std::string>>> endings = {
      {"LF", {"\n"}}, {"CR", {"\r"}}, {"CR LF", {"\r\n"}}, {"mixed", {"\n", "\r\n", "\r"}}};
  for (const auto& [what, ends] : endings) {
    SCOPED_TRACE(what);
    Board board;
    board.setLog(written(first, ends));
    EXPECT_EQ(board.runOnce(), twinFirst);
    board.append(written(second, ends));
    EXPECT_EQ(board.runOnce(), twinSecond);
    EXPECT_EQ(board.counts(), twin.counts());
    EXPECT_EQ(markerText(board.record()), markerText(twin.record()));
  }
}

}  // namespace
}  // namespace dtw
