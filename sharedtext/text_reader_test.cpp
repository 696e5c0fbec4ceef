#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>

#include "dos/open_mode.h"
#include "sharedtext/listing_line_reader.h"
#include "sharedtext/log_line_reader.h"
#include "tests/support/memory_platform.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// One line as a test sees it: a copy of its text and how it ended. The text is copied because the
// line buffer is overwritten by the next read. Comparing both members makes a wrong line end fail
// even where the text is right.
struct Read {
  std::string text;
  LineEnd end;
  bool operator==(const Read&) const = default;
};

// GoogleTest finds this by its name and namespace when a comparison fails. PrintToString shows
// control bytes as escapes, so a stray CR or Ctrl-Z in a line is visible in the failure message.
void PrintTo(const Read& read, std::ostream* out) {
  // Indexed by the value of the enumerator, so the names must stay in the order in which LineEnd
  // declares them.
  static constexpr const char* kEnds[] = {"CrLf", "Cr", "Lf", "CtrlZ", "EndOfFile"};
  *out << "{\"" << ::testing::PrintToString(read.text) << "\", "
       << kEnds[static_cast<int>(read.end)] << "}";
}

// What a log read gives once nothing is left. An empty line in the log differs from it only by its
// line end.
const Read kAtEnd{"", LineEnd::EndOfFile};
// What a listing read gives at a Ctrl-Z. As the Ctrl-Z is not consumed, further reads give the
// same again.
const Read kAtCtrlZ{"", LineEnd::CtrlZ};

// 2047 lines of 10 bytes: the next line starts 10 bytes before the end of
// the first buffer fill.
std::string nearBoundary() {
  // 2047 * 10 = 20470 bytes, so the tenth byte a test adds is the last of the 20480-byte fill and
  // the eleventh is the first of the next one.
  std::string bytes;
  for (int i = 0; i < 2047; ++i) bytes += "abcdefgh\r\n";
  return bytes;
}

// The expected lines for nearBoundary() with a tail added: its 2047 lines, then those of the tail.
// The count must match the loop in nearBoundary().
std::vector<Read> nearBoundaryLines(std::vector<Read> more) {
  std::vector<Read> lines(2047, Read{"abcdefgh", LineEnd::CrLf});
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

struct TextReading : ::testing::Test {
  MemoryPlatform host;
  std::unique_ptr<StageContext> context = std::make_unique<StageContext>(host);
  std::array<std::uint8_t, kReadBufferSize> buffer{};
  // One file, read either as a log or as a listing.
  std::optional<SharedTextFile> file;
  std::optional<LogLineReader> log;
  std::optional<ListingLineReader> listing;
  LineBuffer line;

  void open(std::string_view bytes) {
    host.put("LOG.TXT", bytes);
    log.reset();
    listing.reset();
    file.emplace("LOG.TXT");
    HostStatus status = file->open(host, kBoardTextShareMode);
    file->useReadBuffer(buffer);
    log.emplace(*context, *file);
    listing.emplace(*context, *file);
    ASSERT_TRUE(status.ok());
  }
  // Every line up to the end of the file.
  std::vector<Read> logLines() {
    std::vector<Read> lines;
    while (!log->atEnd()) {
      LineEnd end = log->readLine(line);
      lines.push_back({std::string(line.text()), end});
    }
    return lines;
  }
  Read logLine() {
    LineEnd end = log->readLine(line);
    return {std::string(line.text()), end};
  }
  // Every listing line up to the end of the text, put together from its
  // pieces of at most `room` bytes.
  std::vector<Read> wholeLines(std::size_t room) {
    std::vector<Read> lines;
    while (!listing->atEndOfText()) {
      std::string text;
      std::optional<LineEnd> end;
      while (!end) {
        LinePiece piece = listing->readLinePiece(room);
        EXPECT_LE(piece.bytes.size(), room);
        if (!piece.end && piece.bytes.empty()) {
          ADD_FAILURE() << "a piece that neither holds a byte nor ends its line";
          return lines;
        }
        text += piece.bytes;
        end = piece.end;
      }
      lines.push_back({text, *end});
    }
    return lines;
  }
};

// A text and what reading it must give. The same shape serves logs and listings; they differ in
// atEnd, which is kAtCtrlZ for a listing that stops at a Ctrl-Z.
struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<Read> lines;
  Read atEnd;  // what a read gives once the end is reached
};

// Lines of every length from 0 to 40, their ends taking turns: each kind
// of end at every place in and across the steps a search takes at once.
LineCase endsAtEveryPlace() {
  // The two tables run in parallel: entry i of kEnds is the end that the bytes in entry i of
  // kEnders must be read as.
  static constexpr const char* kEnders[] = {"\r\n", "\n", "\r"};
  static constexpr LineEnd kEnds[] = {LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr};
  LineCase c{"ends at every place", "", {}, kAtEnd};
  for (std::size_t length = 0; length <= 40; ++length) {
    // Length 0 gives an empty line with CR LF, length 1 gives "b" with LF, length 2 gives "cc"
    // with CR. The letter changes with the length, so text taken from a neighbouring line shows
    // up. The line after a lone CR has at least three letters, so that CR cannot pair with an LF.
    std::string text(length, static_cast<char>('a' + length % 26));
    c.bytes += text + kEnders[length % 3];
    c.lines.push_back({text, kEnds[length % 3]});
  }
  return c;
}

TEST_F(TextReading, LogLinesFollowTheBoardsConventions) {
  using enum LineEnd;
  const std::string x300(300, 'x');
  const std::vector<LineCase> cases = {
      {"CR LF", "one\r\ntwo\r\n", {{"one", CrLf}, {"two", CrLf}}, kAtEnd},
      {"lone CR", "one\rtwo\r\nthree\r", {{"one", Cr}, {"two", CrLf}, {"three", Cr}}, kAtEnd},
      {"CR CR LF", "a\r\r\nb\r\n", {{"a", Cr}, {"", CrLf}, {"b", CrLf}}, kAtEnd},
      {"bare LF ends a line",
       "a\nb\r\n\nc\n\r\n",
       {{"a", Lf}, {"b", CrLf}, {"", Lf}, {"c", Lf}, {"", CrLf}},
       kAtEnd},
      {"LF-only log", "one\ntwo\n", {{"one", Lf}, {"two", Lf}}, kAtEnd},
      {"LF CR is two ends", "a\n\rb\r\n", {{"a", Lf}, {"", Cr}, {"b", CrLf}}, kAtEnd},
      {"LF as the last byte of a fill", nearBoundary() + "123456789\nnext\n",
       nearBoundaryLines({{"123456789", Lf}, {"next", Lf}}), kAtEnd},
      {"empty lines", "\r\n\r\n", {{"", CrLf}, {"", CrLf}}, kAtEnd},
      {"empty file", "", {}, kAtEnd},
      {"unended last line", "a\r\nhalf", {{"a", CrLf}, {"half", EndOfFile}}, kAtEnd},
      {"Ctrl-Z inside a line",
       "a\r\nb\x1A"
       "c\r\nd\r\n",
       {{"a", CrLf}, {"b", CtrlZ}, {"c", CrLf}, {"d", CrLf}},
       kAtEnd},
      {"Ctrl-Z after a line", "a\r\n\x1Azz\r\n", {{"a", CrLf}, {"", CtrlZ}, {"zz", CrLf}}, kAtEnd},
      {"Ctrl-Z CR LF is one line end", "a\x1A\r\nb\r\n", {{"a", CtrlZ}, {"b", CrLf}}, kAtEnd},
      {"Ctrl-Z CR is one line end", "a\x1A\rb\r\n", {{"a", CtrlZ}, {"b", CrLf}}, kAtEnd},
      {"Ctrl-Z LF is one line end", "a\x1A\nb\r\n", {{"a", CtrlZ}, {"b", CrLf}}, kAtEnd},
      {"Ctrl-Z LF CR is two", "a\x1A\n\rb\r\n", {{"a", CtrlZ}, {"", Cr}, {"b", CrLf}}, kAtEnd},
      {"two Ctrl-Zs are two",
       "a\x1A\x1A"
       "b\r\n",
       {{"a", CtrlZ}, {"", CtrlZ}, {"b", CrLf}},
       kAtEnd},
      {"Ctrl-Z as the last byte", "a\r\nb\x1A", {{"a", CrLf}, {"b", CtrlZ}}, kAtEnd},
      {"Ctrl-Z as the last byte, after a line end", "a\r\n\x1A", {{"a", CrLf}}, kAtEnd},
      {"Ctrl-Z alone", "\x1A", {}, kAtEnd},
      {"Ctrl-Z CR LF alone", "\x1A\r\n", {{"", CtrlZ}}, kAtEnd},
      {"Ctrl-Z as the last byte of a fill, more after",
       nearBoundary() + "1234567\r\n\x1A" + "b\r\n",
       nearBoundaryLines({{"1234567", CrLf}, {"", CtrlZ}, {"b", CrLf}}), kAtEnd},
      {"Ctrl-Z as the last byte of a fill, LF after", nearBoundary() + "1234567\r\n\x1A" + "\nb\n",
       nearBoundaryLines({{"1234567", CrLf}, {"", CtrlZ}, {"b", Lf}}), kAtEnd},
      {"Ctrl-Z as the last byte of a fill and of the log", nearBoundary() + "1234567\r\n\x1A",
       nearBoundaryLines({{"1234567", CrLf}}), kAtEnd},
      {"over 255 characters",
       x300 + "\r\nnext\r\n",
       {{x300.substr(0, 255), CrLf}, {"next", CrLf}},
       kAtEnd},
      {"over 255 and unended",
       "a\r\n" + x300,
       {{"a", CrLf}, {x300.substr(0, 255), EndOfFile}},
       kAtEnd},
      {"line across the buffer boundary", nearBoundary() + "2024-03-01 12:00:00 down A.ZIP\r\n",
       nearBoundaryLines({{"2024-03-01 12:00:00 down A.ZIP", CrLf}}), kAtEnd},
      {"CR LF split by the boundary", nearBoundary() + "123456789\r\nnext\r\n",
       nearBoundaryLines({{"123456789", CrLf}, {"next", CrLf}}), kAtEnd},
      {"lone CR at the boundary", nearBoundary() + "123456789\rnext\r\n",
       nearBoundaryLines({{"123456789", Cr}, {"next", CrLf}}), kAtEnd},
      {"CR as the last byte", nearBoundary() + "123456789\r",
       nearBoundaryLines({{"123456789", Cr}}), kAtEnd},
      {"Ctrl-Z at the boundary", nearBoundary() + "1234567890\x1A\r\nc\r\n",
       nearBoundaryLines({{"1234567890", CtrlZ}, {"c", CrLf}}), kAtEnd},
      {"Ctrl-Z at the boundary, the log's last byte", nearBoundary() + "1234567890\x1A",
       nearBoundaryLines({{"1234567890", CtrlZ}}), kAtEnd},
      endsAtEveryPlace(),
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.bytes);
    EXPECT_EQ(logLines(), c.lines);
    EXPECT_EQ(logLine(), c.atEnd);
    EXPECT_EQ(logLine(), c.atEnd);  // and again: the end is never passed
    // Read with no end test between the reads (as after the stamp search):
    // the same lines, then the read at the end.
    log->rewind();
    std::vector<Read> unchecked;
    for (Read read = logLine(); read != kAtEnd && unchecked.size() <= c.lines.size();
         read = logLine()) {
      unchecked.push_back(read);
      if (read.end == EndOfFile) break;
    }
    EXPECT_EQ(unchecked, c.lines);
    closeText(*context, *file);
  }
}

// A node appends to its log while it is read. What arrives once the reading
// has met the end must wait for the next open: read on, the rest of a half
// line would be taken as a line of its own, and an LF after a CR as the
// first character of the next line.
TEST_F(TextReading, ALogIsReadAsItStoodWhenItsEndWasMet) {
  using enum LineEnd;
  struct GrowCase {
    const char* what;
    std::string before;  // the log when it is opened
    std::vector<Read> lines;
    std::string appended;  // by the node, after the end was met
    std::vector<Read> reopened;
  };
  const GrowCase cases[] = {
      {"half a line",
       "a\r\n03/04/2027 10:00:00",
       {{"a", CrLf}, {"03/04/2027 10:00:00", EndOfFile}},
       " down A.ZIP conf:1 x\r\n",
       {{"a", CrLf}, {"03/04/2027 10:00:00 down A.ZIP conf:1 x", CrLf}}},
      {"a CR without its LF", "a\r", {{"a", Cr}}, "\nb\r\n", {{"a", CrLf}, {"b", CrLf}}},
      {"whole lines", "a\r\n", {{"a", CrLf}}, "b\r\n", {{"a", CrLf}, {"b", CrLf}}},
      {"a Ctrl-Z as the last byte, lines written after it",
       "a\x1A",
       {{"a", CtrlZ}},
       "b\r\n",
       {{"a", CtrlZ}, {"b", CrLf}}},
  };
  for (const GrowCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.before);
    EXPECT_EQ(logLines(), c.lines);
    host.append("LOG.TXT", c.appended);
    EXPECT_TRUE(log->atEnd());
    EXPECT_EQ(logLine(), kAtEnd);
    log->rewind();
    EXPECT_EQ(logLines(), c.reopened);
    closeText(*context, *file);
  }
}

TEST_F(TextReading, AnEmptyLineSetsOnlyTheLength) {
  open("ABCDE\r\n\r\nxy\r\n");
  EXPECT_EQ(logLine(), (Read{"ABCDE", LineEnd::CrLf}));
  EXPECT_EQ(logLine(), (Read{"", LineEnd::CrLf}));
  // The empty line left the old characters in place, so only text(), which goes by the length,
  // tells what the line holds.
  EXPECT_EQ(std::string_view(line.chars.data(), 5), "ABCDE");
  EXPECT_EQ(logLine(), (Read{"xy", LineEnd::CrLf}));
  EXPECT_EQ(logLine(), kAtEnd);
  // "xy" replaced the first two characters, and the read at the end changed none: "CDE" is still
  // left from the first line.
  EXPECT_EQ(std::string_view(line.chars.data(), 5), "xyCDE");
}

TEST_F(TextReading, ListingLinesEndAtAnyLineEndAndAreKeptWhole) {
  using enum LineEnd;
  const std::string long300(300, 'L');
  std::vector<LineCase> cases = {
      {"all three ends",
       "a\nb\r\nc\rd",
       {{"a", Lf}, {"b", CrLf}, {"c", Cr}, {"d", EndOfFile}},
       kAtEnd},
      {"LF after LF", "a\n\nb\n", {{"a", Lf}, {"", Lf}, {"b", Lf}}, kAtEnd},
      {"lone CRs before an LF",
       "a\rb\rc\nd\r\ne\n",
       {{"a", Cr}, {"b", Cr}, {"c", Lf}, {"d", CrLf}, {"e", Lf}},
       kAtEnd},
      {"kept whole", long300 + "\r\n", {{long300, CrLf}}, kAtEnd},
      {"Ctrl-Z",
       "a\r\nb\x1A"
       "c\n",
       {{"a", CrLf}, {"b", CtrlZ}},
       kAtCtrlZ},
      {"across the boundary",
       std::string(20475, 'w') + "\r\n" + long300 + "\n",
       {{std::string(20475, 'w'), CrLf}, {long300, Lf}},
       kAtEnd},
  };
  // Lone CRs over two fills, then an LF in the second one.
  std::string loneCrs;
  std::vector<Read> loneCrLines(3000, Read{"abcdefg", Cr});
  for (int i = 0; i < 3000; ++i) loneCrs += "abcdefg\r";
  loneCrLines.push_back({"z", Lf});
  loneCrLines.push_back({"y", CrLf});
  cases.push_back({"lone CRs across the boundary", loneCrs + "z\ny\r\n", loneCrLines, kAtEnd});
  for (const LineCase& c : cases) {
    for (std::size_t room : {kReadBufferSize, std::size_t{7}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(room));
      open(c.bytes);
      EXPECT_EQ(wholeLines(room), c.lines);
      LinePiece last = listing->readLinePiece(room);
      EXPECT_EQ(last.bytes, c.atEnd.text);
      EXPECT_EQ(last.end, c.atEnd.end);
      closeText(*context, *file);
    }
  }
}

// The bytes from a listing's first Ctrl-Z on are handed over raw, from the
// Ctrl-Z's own offset, whether the text stopped there or at the end of the
// file; a Ctrl-Z that opens a fill is told from the end just the same.
TEST_F(TextReading, AfterTheTextAListingIsReadRawFromItsFirstCtrlZ) {
  struct RawCase {
    const char* what;
    std::string bytes;
    std::size_t lines;     // read before the end of the text
    bool atCtrlZ;          // the text stopped at a Ctrl-Z
    std::uint64_t offset;  // where the raw bytes start
  };
  const std::string fill(kReadBufferSize - 2, 'x');
  const RawCase cases[] = {
      {"text after the Ctrl-Z", "a\r\nb\x1Arest\r\n\x1A", 2, true, 4},
      {"no Ctrl-Z", "a\r\nb\r\n", 2, false, 6},
      {"a Ctrl-Z first", "\x1A\x1A", 0, true, 0},
      {"a Ctrl-Z that opens the second fill", fill + "\r\n\x1Atail", 1, true, kReadBufferSize},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.bytes);
    EXPECT_EQ(wholeLines(kReadBufferSize).size(), c.lines);
    EXPECT_TRUE(listing->atEndOfText());
    EXPECT_EQ(listing->stoppedAtCtrlZ(), c.atCtrlZ);
    EXPECT_EQ(listing->readOffset(), c.offset);
    std::string raw;
    for (std::span<const std::uint8_t> piece = listing->readRawPiece(); !piece.empty();
         piece = listing->readRawPiece()) {
      raw.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    EXPECT_EQ(raw, c.bytes.substr(static_cast<std::size_t>(c.offset)));
    closeText(*context, *file);
  }
}

TEST_F(TextReading, RewindStartsAgainDenyNone) {
  open("first\r\nsecond\r\n");
  EXPECT_EQ(logLine().text, "first");
  EXPECT_EQ(logLine().text, "second");
  host.operations.clear();
  log->rewind();
  EXPECT_EQ(host.opTexts(), (std::vector<std::string>{"close LOG.TXT", "open LOG.TXT mode 40"}));
  EXPECT_EQ(logLines(), (std::vector<Read>{{"first", LineEnd::CrLf}, {"second", LineEnd::CrLf}}));
}

TEST_F(TextReading, FailuresAndBreaksStopTheRun) {
  open("first\r\n");
  host.failOn(Op::Read, 1, dos::kGeneralFailure, "LOG.TXT");
  EXPECT_EQ(exitCodeOf([&] { log->readLine(line); }), dos::kGeneralFailure);
  EXPECT_NE(host.out.find("Runtime error 162 at 0051:"), std::string::npos);
  EXPECT_NE(host.err.find("cannot read LOG.TXT"), std::string::npos);

  open("first\r\n");
  logLine();
  host.failOn(Op::Close, 1, dos::kGeneralFailure, "LOG.TXT");
  EXPECT_EQ(exitCodeOf([&] { closeText(*context, *file); }), dos::kGeneralFailure);

  open("first\r\n");
  host.failOn(Op::Open, 1, dos::kSharingViolation, "LOG.TXT");
  EXPECT_EQ(exitCodeOf([&] { log->rewind(); }), dos::kSharingViolation);

  open("first\r\n");
  host.breakAfterReads(0);
  EXPECT_EQ(exitCodeOf([&] { log->readLine(line); }), 255);
}

// A log of one line without an end, ten fills long: a break that comes
// with the first fill ends the run before the second, not at the line's end.
TEST_F(TextReading, ABreakInsideALongLineStopsAtTheNextFill) {
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "listing line" : "log line");
    open(std::string(10 * kReadBufferSize, 'x'));
    host.operations.clear();
    host.breakAfterReads(1);
    EXPECT_EQ(exitCodeOf([&] {
                if (whole) {
                  while (!listing->readLinePiece(kReadBufferSize).end) {
                  }
                } else {
                  log->readLine(line);
                }
              }),
              255);
    EXPECT_EQ(host.operations.size(), 1u);
    host.breakAfterReads(-1);
  }
}

// The first line that holds `text` and every line after it, found line by
// line or with skipLinesWithout before each line read; nothing when no line
// holds it.
std::vector<Read> fromFirstHolding(TextReading& t, std::string_view bytes, std::string_view text,
                                   bool skipping) {
  t.open(bytes);
  std::vector<Read> lines;
  bool found = false;
  do {
    if (skipping) t.log->skipLinesWithout(text);
    Read read = t.logLine();
    found = read.text.find(text) != std::string::npos;
    if (found) lines.push_back(read);
  } while (!found && !t.log->atEnd());
  if (found) {
    std::vector<Read> rest = t.logLines();
    lines.insert(lines.end(), rest.begin(), rest.end());
  }
  closeText(*t.context, *t.file);
  return lines;
}

TEST_F(TextReading, SkippingStopsAtTheFirstLineThatHoldsTheText) {
  using enum LineEnd;
  const std::string x250(250, 'x');
  const std::string x20470(20470, 'x');
  // expected starts at the first line that holds the text and runs to the end of the log; it is
  // empty when no line does.
  struct SkipCase {
    const char* what;
    std::string bytes;
    std::string text;
    std::vector<Read> expected;
  };
  // With 252 characters before it, MARK takes places 253 to 256 and its K is cut off; with 251 it
  // ends exactly at 255 and counts. After 20470 + 2 + 3 bytes, "abMARKcd" has "abMAR" in the first
  // fill and "Kcd" in the next. A text with a CR or LF in it matches nothing, since no line holds
  // its own line end.
  const std::vector<SkipCase> cases = {
      {"third line", "a1\r\nb2\r\nMARK\r\nc\r\n", "MARK", {{"MARK", CrLf}, {"c", CrLf}}},
      {"not there", "a\r\nb\r\n", "MARK", {}},
      {"empty file", "", "MARK", {}},
      {"beyond the first 255 characters",
       x250 + "xxMARK\r\n" + "yMARK\r\n",
       "MARK",
       {{"yMARK", CrLf}}},
      {"ending at character 255",
       x250 + "xMARK\r\nz\r\n",
       "MARK",
       {{x250 + "xMARK", CrLf}, {"z", CrLf}}},
      {"across the buffer boundary",
       x20470 + "\r\nq\r\nabMARKcd\r\n",
       "MARK",
       {{"abMARKcd", CrLf}}},
      {"split by the buffer boundary",
       std::string(20478, 'x') + "\r\nMARK\r\n",
       "MARK",
       {{"MARK", CrLf}}},
      {"CR as the last byte of a fill",
       std::string(20479, 'x') + "\r\nMARK\r\n",
       "MARK",
       {{"MARK", CrLf}}},
      {"bare LFs end lines", "a\nMA\r\nM\nMARK\nb\r\n", "MARK", {{"MARK", Lf}, {"b", CrLf}}},
      {"an LF in the text", "a\r\nMARK\r\nb\nMARK\r\n", "\nMARK", {}},
      {"LF as the last byte of a fill",
       std::string(20479, 'x') + "\nMARK\n",
       "MARK",
       {{"MARK", Lf}}},
      {"lone CRs", "a\rMARK\rb\r", "MARK", {{"MARK", Cr}, {"b", Cr}}},
      {"a CR in the text", "MA\rRK\r\n", "MA\rRK", {}},
      {"after a Ctrl-Z", "a\r\n\x1AMARK\r\n", "MARK", {{"MARK", CrLf}}},
      {"after a Ctrl-Z CR LF", "a\x1A\r\nMARK\r\nb\n", "MARK", {{"MARK", CrLf}, {"b", Lf}}},
      {"after a Ctrl-Z at the end of a fill",
       std::string(20479, 'x') + "\x1A\nMARK\n",
       "MARK",
       {{"MARK", Lf}}},
      {"ended by a Ctrl-Z", "a\r\nMARK\x1A\r\nb\r\n", "MARK", {{"MARK", CtrlZ}, {"b", CrLf}}},
      {"an unended last line", "a\r\nzMARK", "MARK", {{"zMARK", EndOfFile}}},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Reading line by line checks the expectation itself, so a failure in the skipping run alone
    // points at skipLinesWithout.
    EXPECT_EQ(fromFirstHolding(*this, c.bytes, c.text, false), c.expected) << "line by line";
    EXPECT_EQ(fromFirstHolding(*this, c.bytes, c.text, true), c.expected) << "skipping";
  }
}

TEST_F(TextReading, SkippingFindsWhatReadingLineByLineFinds) {
  // Logs of short and long lines over several fills, with the text planted
  // a few times (right after a line end, or not), so that it sits against
  // line ends, the 255th character and fill boundaries in every way.
  std::mt19937 random(7);
  // Three of the eight entries are line end bytes, so most lines are short. Capitals are absent,
  // so a match needs a planted copy, while "ab" turns up often and gives "abMARK" many false
  // starts.
  const char alphabet[] = {'a', 'b', 'b', 'a', '\r', '\n', 'a', '\r'};
  const char* prefixes[] = {"", "\r", "\r\n", "\n"};
  // "MA\nRK" has a line end inside and can match no line, so both ways must find nothing however
  // often it is planted.
  for (std::string_view text : {"MARK", "abMARK", "Ka", "MA\nRK"}) {
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE(::testing::PrintToString(std::string(text)) + " round " + std::to_string(round));
      std::string bytes;
      while (bytes.size() < 3 * kReadBufferSize) {
        // About one step in 40 adds 200 to 399 letters, which makes lines that pass the 255th
        // character.
        if (random() % 40 == 0) bytes.append(200 + random() % 200, 'a');
        bytes.push_back(alphabet[random() % sizeof alphabet]);
      }
      // Zero to three copies; with none, the whole log is passed over.
      for (std::uint32_t planted = random() % 4; planted > 0; --planted) {
        std::string copy = prefixes[random() % 4] + std::string(text);
        // Overwrites as many bytes as it writes, so the log keeps its size. The remainder keeps
        // the copy inside the log. A later copy may land on an earlier one and break it.
        bytes.replace(random() % (bytes.size() - copy.size()), copy.size(), copy);
      }
      // In rounds 0, 5, 10 and so on, one byte becomes a Ctrl-Z, which may fall in a planted copy
      // or beside a line end.
      if (round % 5 == 0) bytes[random() % bytes.size()] = '\x1A';
      // There is no table of expected lines here: reading line by line is the measure for
      // skipping.
      EXPECT_EQ(fromFirstHolding(*this, bytes, text, true),
                fromFirstHolding(*this, bytes, text, false));
    }
  }
}

}  // namespace
}  // namespace dtw
