// Reading shared text files line by line. A run stops (run-time error report)
// when a read or close fails, and honours a break at every line read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fileio/buffers.h"
#include "formats/line_extent.h"
#include "platform/status_words.h"
#include "screen/console.h"
#include "sharedtext/shared_text_file.h"

namespace dtw {

// How a line read ended.
enum class LineEnd {
  CrLf,       // by a CR and the LF after it (both consumed)
  Cr,         // by a lone CR
  Lf,         // by a bare LF
  CtrlZ,      // by a Ctrl-Z: in a listing the end of the text, never consumed;
              // in a log a line end (see readLine)
  EndOfFile,  // by the physical end: the line may still be being written
};

// Log lines: a CR LF, a lone CR or a bare LF ends the line (a log written
// on a Unix host reads as its CR LF twin). So does a Ctrl-Z (a noise byte,
// or one a DOS tool appended), with a CR LF, CR or LF right after it as
// part of that line end; it is the end of the log only when it is its last
// byte. At most 255 characters are kept and the rest of the line is
// skipped. A read at the end gives an empty line.
LineEnd readLine(Platform& host, Console& console, SharedTextFile& file, LineBuffer& line);

// Marks the line readLine read last (before any other read or end test)
// as the one whose extent is wanted. Its CRC-32 is taken only once its
// bytes are about to leave the buffer, or when it is asked for: marking
// every download line costs one CRC-32 per buffer fill, not one per line.
void markLastLine(SharedTextFile& file);
// Where the line marked last lies in its file, until the file is opened
// again: its line end included (a Ctrl-Z that ended it, and what follows
// that, are not the line's: when the Ctrl-Z is the log's last byte, the
// node may write over it or on after it).
LineExtent markedLineExtent(SharedTextFile& file);

// What the log holds where a resume point says its last counted line is.
enum class PointFound {
  Held,        // that line
  Shorter,     // nothing: the log ends before the line would
  OtherBytes,  // other bytes stand there (or the point names no line)
};

// Moves the freshly opened log to just after the line `extent` names when
// the log still holds exactly that line there (its length and CRC-32
// agree), and past its line end: one that has completed that line since
// (an LF after its lone CR at the end of the log, or a CR LF, CR or LF
// written over the Ctrl-Z that ended it), or the Ctrl-Z that ended it and
// the CR LF, CR or LF after it. Otherwise puts the log back at its start,
// as opened.
PointFound resumeAfter(Platform& host, Console& console, SharedTextFile& file,
                       const LineExtent& extent);

// Listing lines, read in pieces so that a line of any length is kept whole
// in bounded memory (a listing edited on the host keeps its lines): a CR, a
// CR LF or a bare LF ends a line, the first Ctrl-Z ends the text. A piece
// is at most `room` (at least 1) bytes of the line being read, all from one
// fill of the buffer (its bytes are valid until the next read of the
// file); end says how the line ended, or is empty when the line goes on and
// the next call continues it. A break is looked at only when the buffer is
// filled: the caller looks at each line's start.
struct LinePiece {
  std::string_view bytes;
  std::optional<LineEnd> end;
};
LinePiece readLinePiece(Platform& host, Console& console, SharedTextFile& file, std::size_t room);

// Where in the file the next byte to be read lies: after a line read that
// a Ctrl-Z ended, or at the end test that met one, the Ctrl-Z's place.
std::uint64_t readOffset(const SharedTextFile& file);

// The bytes from readOffset to the physical end as they stand, a Ctrl-Z
// one byte like any other: each call gives the next piece, at most one fill
// of the buffer (valid until the next read of the file), and an empty one
// at the end. No line is read after it.
std::span<const std::uint8_t> readRawPiece(Platform& host, Console& console, SharedTextFile& file);

// Log lines (ended as readLine ends them): moves past the lines that do
// not hold `text` within their first 255 characters, up to the start of the first line that may
// hold it (the next readLine reads that line) or to the end of the file; it never moves past a line
// that holds it. Called at the start of a line. The lines passed over are not read into a line
// buffer: the search runs over each buffer fill at once. A break is honoured at every fill.
void skipLinesWithout(Platform& host, Console& console, SharedTextFile& file,
                      std::string_view text);

// Listings: true when no byte is left or the next one is a Ctrl-Z.
bool atEndOfFile(Platform& host, Console& console, SharedTextFile& file);

// Logs: true when no byte is left but a Ctrl-Z that is the log's last
// byte, or the line end just read.
bool atEndOfLog(Platform& host, Console& console, SharedTextFile& file);

// Opens a board text file (a node log, a listing) to be read, deny-none. One
// that cannot be opened is the caller's to pass over; one that is no file at
// all (a FIFO, a device, a socket: the host never waits on it) is named in a
// warning as well, since only the sysop can put it right.
HostStatus openText(Platform& host, Console& console, SharedTextFile& file);

// The words of a warning about a file that is there but cannot be opened:
// "cannot open NAME (HOST PATH): the host's words".
std::string cannotOpenText(std::string_view name, const HostStatus& status);

// Closes the file and opens it again at its start, deny-none as before.
void rewindShared(Platform& host, Console& console, SharedTextFile& file);

void closeText(Platform& host, Console& console, SharedTextFile& file);

}  // namespace dtw
