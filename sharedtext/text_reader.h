// Reading shared text files line by line. A run stops (run-time error report)
// when a read or close fails, and honours a break at every line read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/buffers.h"
#include "context/console.h"
#include "sharedtext/shared_text_file.h"

namespace dtw {

// How a line read ended.
enum class LineEnd {
  CrLf,       // by a CR and the LF after it (both consumed)
  Cr,         // by a lone CR
  Lf,         // by a bare LF (listing lines only)
  CtrlZ,      // by a Ctrl-Z, which is the end of the file and never consumed
  EndOfFile,  // by the physical end: the line may still be being written
};

// Log lines: a CR ends the line, an LF right after it is skipped too, a bare
// LF is an ordinary character. At most 255 characters are kept and the rest
// of the line is skipped. A read at the end gives an empty line.
LineEnd readLine(Console& console, SharedTextFile& file, LineBuffer& line);

// Listing lines: a CR, a CR LF or a bare LF ends a line, and a line is kept
// whole however long it is (a listing edited on the host keeps its lines).
LineEnd readWholeLine(Console& console, SharedTextFile& file, std::string& line);

// Log lines: moves past the lines that do not hold `text` within their
// first 255 characters, up to the start of the first line that may hold it
// (the next readLine reads that line) or to the end of the file; it never
// moves past a line that holds it. Called at the start of a line. The lines
// passed over are not read into a line buffer: the search runs over each
// buffer fill at once. A break is honoured at every fill.
void skipLinesWithout(Console& console, SharedTextFile& file, std::string_view text);

// True when no byte is left or the next one is a Ctrl-Z.
bool atEndOfFile(Console& console, SharedTextFile& file);

// Closes the file and opens it again at its start, deny-none as before.
void rewindShared(Console& console, SharedTextFile& file);

void closeText(Console& console, SharedTextFile& file);

}  // namespace dtw
