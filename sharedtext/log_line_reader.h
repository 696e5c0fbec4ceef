// A node log read line by line, where a Ctrl-Z ends a line: a CR LF, a lone
// CR or a bare LF ends the line (a log written on a Unix host reads as its
// CR LF twin), and so does a Ctrl-Z (a noise byte, or one a DOS tool
// appended), with a CR LF, CR or LF right after it as part of that line
// end; it is the end of the log only when it is its last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fileio/buffers.h"
#include "fileio/stage_context.h"
#include "formats/line_extent.h"
#include "sharedtext/shared_text_file.h"
#include "sharedtext/text_reader.h"

namespace dtw {

// What the log holds where a resume point says its last counted line is.
enum class PointFound {
  Held,        // that line
  Shorter,     // nothing: the log ends before the line would
  OtherBytes,  // other bytes
};

class LogLineReader {
 public:
  // Over a log freshly opened (its read buffer handed over, nothing read).
  LogLineReader(StageContext& context, SharedTextFile& log) : context_(context), log_(log) {}

  // Reads the next line. At most 255 characters are kept and the rest of
  // the line is skipped. A read at the end gives an empty line.
  LineEnd readLine(LineBuffer& line);

  // True when no byte is left but a Ctrl-Z that is the log's last byte, or
  // the line end just read.
  bool atEnd();

  // Marks the line readLine read last (before any other read or end test)
  // as the one whose extent is wanted. Its CRC-32 is taken only once its
  // bytes are about to leave the buffer, or when it is asked for: marking
  // every download line costs one CRC-32 per buffer fill, not one per line.
  void markLastLine();
  // Where the line marked last lies in its file, until the log is opened
  // again: its line end included (a Ctrl-Z that ended it, and what follows
  // that, are not the line's: when the Ctrl-Z is the log's last byte, the
  // node may write over it or on after it).
  LineExtent markedLineExtent();

  // Moves the freshly opened log to just after the line `extent` names
  // when the log still holds exactly that line there (its length and
  // CRC-32 agree), and past its line end: one that has completed that line
  // since (an LF after its lone CR at the end of the log, or a CR LF, CR or
  // LF written over the Ctrl-Z that ended it), or the Ctrl-Z that ended it
  // and the CR LF, CR or LF after it. Otherwise puts the log back at its
  // start, as opened.
  PointFound resumeAfter(const LineExtent& extent);

  // Moves past the lines that do not hold `text` within their first 255
  // characters, up to the start of the first line that may hold it (the
  // next readLine reads that line) or to the end of the file; it never
  // moves past a line that holds it. Called at the start of a line. The
  // lines passed over are not read into a line buffer: the search runs over
  // each buffer fill at once. A break is honoured at every fill.
  void skipLinesWithout(std::string_view text);

  // Closes the log and opens it again at its start, deny-none as before.
  void rewind();

  // Where in the log the next read starts: an empty line's Ctrl-Z that the
  // end test took is that line's.
  std::uint64_t nextLineOffset() const {
    return log_.offsetOf(log_.position()) - (state_.ctrlZLineTaken ? 1 : 0);
  }

 private:
  // Where the reading stands in a line end begun by a Ctrl-Z: none
  // pending; the Ctrl-Z itself still to pass (it is the next byte); or the
  // Ctrl-Z passed, and the CR LF, CR or LF that may follow it, part of the
  // same line end, still to pass.
  enum class CtrlZEnd : std::uint8_t { None, CtrlZNext, LineBreakNext };

  template <typename BeforeFill>
  bool ensureBytes(BeforeFill beforeFill);
  bool ensureBytes();
  template <typename Take, typename BeforeFill>
  LineEnd scanLine(Take take, BeforeFill beforeFill);
  bool takeByte(std::uint8_t b);
  void settleMark();
  void seek(std::uint64_t offset);
  void passCtrlZEnd();
  void passPendingEnd() {
    if (state_.ctrlZ != CtrlZEnd::None) [[unlikely]]
      passCtrlZEnd();
  }
  LineEnd endAtCtrlZ(bool empty);
  LineEnd readCtrlZLineTaken(LineBuffer& line);
  bool matchLine(const LineExtent& extent, bool& shorter);
  std::size_t findText(std::size_t from, std::size_t to, std::string_view text) const;
  std::size_t afterLastLineEnd(std::size_t from, std::size_t to) const;
  bool skipFill(std::string_view text, bool inNoLine);

  // What the grammar keeps of the buffered text, forgotten at every open.
  struct Grammar {
    // The text in the buffer ends at textEnd: its first Ctrl-Z that no
    // line end has passed, or the fill.
    std::size_t textEnd = 0;
    // The line read last: where it starts in the file, and the CRC-32 of
    // its bytes that earlier fills held.
    std::uint64_t lineStart = 0;
    std::uint32_t lineHeadCrc = 0;
    // The marked line: its extent in the file, and its CRC-32 so far.
    // While markInBuffer, its last bytes [markFrom, markTo) of the buffer
    // are not in markCrc yet.
    std::uint64_t markStart = 0;
    std::uint64_t markEnd = 0;
    std::uint32_t markCrc = 0;
    std::size_t markFrom = 0;
    std::size_t markTo = 0;
    bool markInBuffer = false;
    CtrlZEnd ctrlZ = CtrlZEnd::None;
    // The next line is an empty one whose Ctrl-Z the end test took
    // already, to see that it was not the log's last byte.
    bool ctrlZLineTaken = false;
  };

  StageContext& context_;
  SharedTextFile& log_;
  Grammar state_;
};

}  // namespace dtw
