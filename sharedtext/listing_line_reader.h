// A listing read line by line up to its first Ctrl-Z, which ends the text
// (DOS programs read nothing after it); the bytes from there to the end are
// read raw, to be copied as they stand. Lines are read in pieces so that a
// line of any length is kept whole in bounded memory (a listing edited on
// the host keeps its lines): a CR, a CR LF or a bare LF ends a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "fileio/stage_context.h"
#include "sharedtext/shared_text_file.h"
#include "sharedtext/text_reader.h"

namespace dtw {

// A piece is at most `room` (at least 1) bytes of the line being read, all
// from one fill of the buffer (its bytes are valid until the next read of
// the file); end says how the line ended, or is empty when the line goes on
// and the next call continues it.
struct LinePiece {
  std::string_view bytes;
  std::optional<LineEnd> end;
};

class ListingLineReader {
 public:
  // Over a listing freshly opened (its read buffer handed over).
  ListingLineReader(StageContext& context, SharedTextFile& listing)
      : context_(context), listing_(listing) {}

  // The next piece of the line being read. A break is looked at only when
  // the buffer is filled: the caller looks at each line's start.
  LinePiece readLinePiece(std::size_t room);

  // True when no byte is left or the next one is the Ctrl-Z that ends the
  // text.
  bool atEndOfText();
  // After atEndOfText holds: whether it was the Ctrl-Z (a byte is still
  // waiting in the buffer) rather than the physical end.
  bool stoppedAtCtrlZ() const { return listing_.hasBytes(); }

  // Where in the file the next byte to be read lies: after a line read that
  // the Ctrl-Z ended, or at the end test that met it, the Ctrl-Z's place.
  std::uint64_t readOffset() const { return listing_.offsetOf(listing_.position()); }

  // The bytes from readOffset to the physical end as they stand, the Ctrl-Z
  // one byte like any other: each call gives the next piece, at most one
  // fill of the buffer (valid until the next read of the file), and an
  // empty one at the end. No line is read after it.
  std::span<const std::uint8_t> readRawPiece();

 private:
  bool ensureBytes();

  StageContext& context_;
  SharedTextFile& listing_;
  // For each fill: the text in the buffer ends at textEnd (its first
  // Ctrl-Z, or the fill), and no LF lies in [position, nextLf)
  // (nextLf <= textEnd).
  std::size_t textEnd_ = 0;
  std::size_t nextLf_ = 0;
};

}  // namespace dtw
