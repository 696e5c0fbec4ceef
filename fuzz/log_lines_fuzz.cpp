// A node log of any bytes, read the way a node scan reads it: optionally
// passed over up to a marker (skipLinesWithout, then the lines that hold
// it), then line by line to the end, each line through the download line
// parser. Every line must be the one the log conventions give (a CR LF, a
// CR or a bare LF ends it, and so does a Ctrl-Z with a CR LF, CR or LF
// after it; a Ctrl-Z that is the last byte ends the log), cut to 255
// characters, every line's
// extent (where it ends, its length and CRC-32) the one its bytes give,
// and every parse the one a plain search gives. A scan resumed after any
// line read goes on with the next one; a resume point that the log does
// not hold reads the log from its start. Then the same bytes are read
// again the way a listing is (readLinePiece, in pieces of 1 + m bytes at
// most): a CR LF, a CR or a bare LF ends a line, the first Ctrl-Z ends the
// text, the lines kept whole.
//
// Input: byte 0 chooses the read buffer's size (small ones make lines and
// markers straddle buffer fills in short inputs), byte 1 is the marker's
// length m (0: no marker), the next m bytes are the marker, the rest is the
// log.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "counting/download_line.h"
#include "dos/number_reading.h"
#include "dos/open_mode.h"
#include "formats/crc32.h"
#include "fuzz/fuzz_targets.h"
#include "run/run.h"
#include "sharedtext/listing_line_reader.h"
#include "sharedtext/log_line_reader.h"
#include "sharedtext/text_reader.h"

namespace dtw::fuzzing {
namespace {

constexpr std::array<std::size_t, 14> kBufferSizes = {
    kReadBufferSize, 1, 2, 3, 4, 7, 16, 17, 31, 64, 255, 256, 257, 1024};

struct ModelLine {
  std::size_t start;  // offset in the log
  std::string_view text;
  LineEnd end;
  std::size_t stop;  // where its extent ends: just after its line end, or at its Ctrl-Z
  std::size_t next;  // where the next line starts
};

// The log's lines as a node scan reads them: a CR LF, a CR or a bare LF
// ends a line, and so does a Ctrl-Z, with a CR LF, CR or LF right after it;
// a Ctrl-Z that is the log's last byte is its end. 255 characters of a
// line are kept.
std::vector<ModelLine> modelLogLines(std::string_view log) {
  std::vector<ModelLine> lines;
  std::size_t pos = 0;
  while (pos < log.size() && !(log[pos] == '\x1A' && pos + 1 == log.size())) {
    std::size_t stop =
        std::min(log.find_first_of(std::string_view("\r\n\x1A", 3), pos), log.size());
    ModelLine line{pos, log.substr(pos, std::min<std::size_t>(stop - pos, kLineCapacity)),
                   LineEnd::EndOfFile, stop, stop};
    auto take = [&](char c) {
      bool taken = line.next < log.size() && log[line.next] == c;
      if (taken) ++line.next;
      return taken;
    };
    if (stop < log.size()) {
      char ender = log[stop];
      ++line.next;
      if (ender == '\x1A') {
        line.end = LineEnd::CtrlZ;
        if (take('\r')) {
          take('\n');
        } else {
          take('\n');
        }
      } else if (ender == '\n') {
        line.end = LineEnd::Lf;
        line.stop = line.next;
      } else {
        line.end = take('\n') ? LineEnd::CrLf : LineEnd::Cr;
        line.stop = line.next;
      }
    }
    lines.push_back(line);
    pos = line.next;
  }
  return lines;
}

// The lines of the log read as a listing: a CR LF, a CR or a bare LF ends
// a line, the first Ctrl-Z ends the text; `capacity` characters of a line
// are kept.
std::vector<ModelLine> modelLines(std::string_view log, std::size_t capacity) {
  std::size_t ctrlZ = log.find('\x1A');
  std::string_view text = log.substr(0, std::min(ctrlZ, log.size()));
  LineEnd endOfText = ctrlZ == std::string_view::npos ? LineEnd::EndOfFile : LineEnd::CtrlZ;
  std::vector<ModelLine> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t stop = std::min(text.find_first_of("\r\n", pos), text.size());
    ModelLine line{pos, text.substr(pos, std::min(stop - pos, capacity)), endOfText, 0, 0};
    pos = stop;
    if (pos < text.size()) {
      line.end = text[pos] == '\n' ? LineEnd::Lf : LineEnd::Cr;
      ++pos;
      if (line.end == LineEnd::Cr && pos < text.size() && text[pos] == '\n') {
        ++pos;
        line.end = LineEnd::CrLf;
      }
    }
    line.stop = pos;
    line.next = pos;
    lines.push_back(line);
  }
  return lines;
}

// The download a line records, found the plain way.
std::optional<DownloadLine> plainParse(std::string_view line) {
  std::size_t down = line.find(" down ");
  if (down == std::string_view::npos) return std::nullopt;
  auto beforeBlank = [](std::string_view text, std::size_t capacity) {
    std::size_t blank = text.find(' ');
    return blank == std::string_view::npos ? std::string_view()
                                           : text.substr(0, std::min(blank, capacity));
  };
  DownloadLine parsed;
  parsed.stamp = line.substr(0, std::min<std::size_t>(line.size(), 19));
  std::string_view rest = line.substr(down + 6);
  parsed.fileName = beforeBlank(rest, 12);
  if (parsed.fileName.empty()) return std::nullopt;
  std::size_t tag = rest.find("conf:");
  rest.remove_prefix(tag == std::string_view::npos ? std::min<std::size_t>(rest.size(), 4)
                                                   : tag + 5);
  parsed.conference = readNumberLow8(beforeBlank(rest, 3));
  return parsed;
}

void checkParse(std::string_view line) {
  std::optional<DownloadLine> parsed = parseDownloadLine(line);
  std::optional<DownloadLine> plain = plainParse(line);
  expect(parsed.has_value() == plain.has_value(),
         "a download line holds \" down \" and a name after it");
  if (!parsed) return;
  expect(parsed->stamp == plain->stamp, "the stamp is the line's first 19 characters");
  expect(parsed->fileName == plain->fileName, "the name follows the first \" down \"");
  expect(parsed->conference == plain->conference, "the conference follows \"conf:\"");
}

bool holds(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct LogReading {
  MemoryPlatform& host;
  Console& console;
  LogLineReader& reader;
  LineBuffer& line;
  const std::vector<ModelLine>& model;
  std::string_view log;
  std::size_t next = 0;             // the model line the next read gives
  std::vector<LineExtent> extents;  // of the lines read, in order

  // Where in the log the next read starts (an empty line's Ctrl-Z that the
  // end test took is the line's).
  std::size_t offset() const { return static_cast<std::size_t>(reader.nextLineOffset()); }
  // The model line that starts at the offset (model.size(): the text's end).
  std::size_t lineAtOffset() const {
    std::size_t at = offset();
    auto found = std::lower_bound(model.begin(), model.end(), at,
                                  [](const ModelLine& l, std::size_t o) { return l.start < o; });
    std::size_t index = static_cast<std::size_t>(found - model.begin());
    bool atEnd = index == model.size();
    expect(atEnd || found->start == at, "a read starts at the start of a line");
    return index;
  }
  void readAndCheck() {
    expect(lineAtOffset() == next, "a read starts where the last one ended");
    LineEnd ended = reader.readLine(line);
    bool marked = false;
    if (next == model.size()) {
      expect(line.length == 0 && ended == LineEnd::EndOfFile,
             "a read at the end gives an empty line");
    } else {
      const ModelLine& expected = model[next];
      expect(line.text() == expected.text, "a line is the text up to its line end, 255 at most");
      expect(ended == expected.end, "a line ends the way its bytes say");
      // Its extent is asked for after the end test, which may refill the
      // buffer: the line's CRC-32 is taken before its bytes leave it. An
      // empty line ended by a Ctrl-Z holds no download: it is never marked.
      if (!(expected.text.empty() && expected.end == LineEnd::CtrlZ)) {
        reader.markLastLine();
        marked = true;
      }
      ++next;
    }
    expect(reader.atEnd() == (next == model.size()), "the end comes after the last line");
    checkParse(line.text());
    if (marked) {
      const ModelLine& expected = model[next - 1];
      LineExtent extent = reader.markedLineExtent();
      expect(extent.end == expected.stop && extent.length == expected.stop - expected.start,
             "a line's extent is from its start to just after its line end");
      expect(extent.crc == crc32(bytesOf(log.substr(expected.start, extent.length))),
             "a line's CRC-32 is its bytes' with its line end");
      extents.push_back(extent);
    }
  }
};

// Reads the log to its end and gives the extents of the lines read.
std::vector<LineExtent> readLog(MemoryPlatform& host, Run& run, std::span<std::uint8_t> buffer,
                                std::string_view marker, std::string_view log) {
  std::vector<ModelLine> model = modelLogLines(log);
  SharedTextFile file("udlog0.txt");
  expect(file.open(host, kBoardTextShareMode).ok(), "the log opens");
  file.useReadBuffer(buffer);
  LogLineReader reader(run.context, file);
  LogReading reading{host, run.context.console, reader, run.context.line, model, log, 0, {}};

  if (!marker.empty()) {
    auto first = std::find_if(model.begin(), model.end(),
                              [&](const ModelLine& l) { return holds(l.text, marker); });
    std::size_t holding = static_cast<std::size_t>(first - model.begin());
    bool found = false;
    do {
      reader.skipLinesWithout(marker);
      std::size_t at = reading.lineAtOffset();
      expect(at >= reading.next && at <= holding, "the skip stops at or before the marker's line");
      reading.next = at;
      reading.readAndCheck();
      found = holds(run.context.line.text(), marker);
    } while (!found && !reader.atEnd());
    expect(found == (holding < model.size()), "the marker is found if a line holds it");
    expect(!found || reading.next == holding + 1, "the first line that holds the marker is found");
  }
  while (!reader.atEnd()) reading.readAndCheck();
  reading.readAndCheck();
  closeText(run.context, file);
  return reading.extents;
}

// A scan resumed after a line the log still holds goes on right after it
// (no line end completes a line in a log that does not grow); one resumed
// after a point the log does not hold reads it from the start.
void resumeLog(MemoryPlatform& host, Run& run, std::span<std::uint8_t> buffer, std::string_view log,
               const LineExtent& extent, bool held) {
  std::vector<ModelLine> model = modelLogLines(log);
  SharedTextFile file("udlog0.txt");
  expect(file.open(host, kBoardTextShareMode).ok(), "the log opens");
  file.useReadBuffer(buffer);
  LogLineReader reader(run.context, file);
  LogReading reading{host, run.context.console, reader, run.context.line, model, log, 0, {}};
  bool resumed = reader.resumeAfter(extent) == PointFound::Held;
  expect(resumed == held, "a scan resumes after a line exactly when the log holds it there");
  if (resumed) {
    auto after = std::find_if(model.begin(), model.end(),
                              [&](const ModelLine& l) { return l.stop == extent.end; });
    expect(after != model.end(), "a resumed scan starts at a line's start");
    reading.next = static_cast<std::size_t>(after - model.begin()) + 1;
  }
  while (!reader.atEnd()) reading.readAndCheck();
  reading.readAndCheck();
  closeText(run.context, file);
}

// A listing line put together from its pieces of at most `room` bytes.
LineEnd readWholeLine(ListingLineReader& reader, std::size_t room, std::string& line) {
  line.clear();
  for (;;) {
    LinePiece piece = reader.readLinePiece(room);
    expect(piece.bytes.size() <= room, "a piece fits its room");
    expect(piece.end || !piece.bytes.empty(), "a piece holds a byte or ends its line");
    line += piece.bytes;
    if (piece.end) return *piece.end;
  }
}

void readWholeLines(MemoryPlatform& host, Run& run, std::span<std::uint8_t> buffer,
                    std::string_view log, std::size_t room) {
  std::vector<ModelLine> model = modelLines(log, std::string_view::npos);
  SharedTextFile file("udlog0.txt");
  expect(file.open(host, kBoardTextShareMode).ok(), "the log opens");
  file.useReadBuffer(buffer);
  ListingLineReader reader(run.context, file);
  std::string line;
  for (const ModelLine& expected : model) {
    expect(!reader.atEndOfText(), "no end before the last whole line");
    LineEnd ended = readWholeLine(reader, room, line);
    expect(line == expected.text, "a whole line is the text up to its CR or LF");
    expect(ended == expected.end, "a whole line ends the way its bytes say");
  }
  expect(reader.atEndOfText(), "the end comes after the last whole line");
  LineEnd ended = readWholeLine(reader, room, line);
  expect(line.empty() && ended == (log.find('\x1A') == std::string_view::npos ? LineEnd::EndOfFile
                                                                              : LineEnd::CtrlZ),
         "a read at the end gives an empty line");
  closeText(run.context, file);
}

}  // namespace

int fuzzLogLines(const std::uint8_t* data, std::size_t size) {
  std::string_view input = textOf(data, size);
  std::size_t bufferSize = kBufferSizes[input.empty() ? 0 : data[0] % kBufferSizes.size()];
  std::size_t markerLength = size < 2 ? 0 : data[1];
  std::string_view rest = input.substr(std::min<std::size_t>(size, 2));
  std::string_view marker = rest.substr(0, std::min(markerLength, rest.size()));
  std::string_view log = rest.substr(marker.size());

  MemoryPlatform host;
  host.put("UDLOG0.TXT", log);
  auto run = std::make_unique<Run>(host);
  std::vector<std::uint8_t> buffer(bufferSize);
  int exitCode = exitCodeOf([&] {
    std::vector<LineExtent> extents = readLog(host, *run, buffer, marker, log);
    if (!extents.empty()) {
      LineExtent extent = extents[marker.size() % extents.size()];
      // A line that ended in a lone CR at the end, or at a Ctrl-Z, has its
      // end completed by what comes after it; here nothing does.
      resumeLog(host, *run, buffer, log, extent, true);
      extent.crc ^= 1;
      resumeLog(host, *run, buffer, log, extent, false);
    }
    readWholeLines(host, *run, buffer, log, 1 + markerLength);
  });
  expect(exitCode == -1, "reading a log in memory never stops the run");
  return 0;
}

}  // namespace dtw::fuzzing
