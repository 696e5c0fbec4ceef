// What the two readers of shared text files have in common: how a line read
// ended, the open and the close of a board text file, and the checked fill
// of its buffer. The line reading itself is log_line_reader.h (a Ctrl-Z
// ends a log line) and listing_line_reader.h (the first Ctrl-Z ends a
// listing's text). A run stops (run-time error report) when a read or close
// fails, and honours a break at every line read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/stage_context.h"
#include "platform/status_words.h"
#include "sharedtext/shared_text_file.h"

namespace dtw {

// How a line read ended.
enum class LineEnd {
  CrLf,       // by a CR and the LF after it (both consumed)
  Cr,         // by a lone CR
  Lf,         // by a bare LF
  CtrlZ,      // by a Ctrl-Z: in a listing the end of the text, never consumed;
              // in a log a line end (see LogLineReader::readLine)
  EndOfFile,  // by the physical end: the line may still be being written
};

// Opens a board text file (a node log, a listing) to be read, deny-none. One
// that cannot be opened is the caller's to pass over; one that is no file at
// all (a FIFO, a device, a socket: the host never waits on it) is named in a
// warning as well, since only the sysop can put it right.
HostStatus openText(StageContext& context, SharedTextFile& file);

// The words of a warning about a file that is there but cannot be opened:
// "cannot open NAME (HOST PATH): the host's words".
std::string cannotOpenText(std::string_view name, const HostStatus& status);

// Refills the file's buffer; a failed read stops the run.
void fillText(StageContext& context, SharedTextFile& file);

void closeText(StageContext& context, SharedTextFile& file);

}  // namespace dtw
