// The rewrite of one listing's lines: each entry line looked up in the
// store, one count line per entry's block with downloads (the block's first
// count line takes its place; a second one, or a " [DL: 0]" line, goes),
// every other line copied through as it stands. The new listing is made
// only at its first difference from the old one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fileio/replacement.h"
#include "fileio/stage_context.h"
#include "listing/listing_after_ctrl_z.h"
#include "listing/listing_batch.h"
#include "listing/listing_names.h"
#include "platform/platform.h"
#include "sharedtext/listing_line_reader.h"
#include "sharedtext/shared_text_file.h"
#include "store/count_store.h"

namespace dtw {

// What the new listing gathers in memory before it is written.
constexpr std::size_t kWriteBufferSize = 65536;
// What a line's class, its file name and a count line's equality are
// decided by: a name is at most 255 characters, and a blank after it.
constexpr std::size_t kHeadSize = 256;

// The first bytes of a listing line; the rest of a longer one is still in
// the file, to be copied through or passed over piece by piece.
struct LineHead {
  std::array<char, kHeadSize> bytes{};
  std::size_t length = 0;
  std::optional<LineEnd> end;  // set when the whole line is in bytes
  std::string_view text() const { return {bytes.data(), length}; }
  bool whole() const { return end.has_value(); }
};

// The old listing, a line at a time, with one line of lookahead: peekLine
// reads the next line's head and holds it, nextLine hands on the held line
// or reads one. The line handed on is the caller's to finish (its rest
// copied or passed over) before the next peek.
struct ListingLines {
  StageContext& context;
  ListingLineReader& text;
  LineHead line{};
  bool held = false;
  bool started = false;
};

// The new listing as it is written. While it is the same as the old one
// (every line came back as it was and had ended in CR LF, the ending every
// written line gets; nothing was dropped or added) nothing is made: its
// bytes are the old listing's first `kept` ones. DIR<j>.NEW is created at
// the first difference, and those bytes go into it first: from `pending`,
// and what pending could not hold read again from the old listing.
struct NewListing {
  StageContext& context;
  SharedTextFile& old;
  const ListingNames& names;  // the listing read, and its DIR<j>.NEW
  ListingBatch* waiting;      // the listings waiting, whose DIR<j>.NEW files are taken
  Replacement replacement{};  // DIR<j>.NEW, once the first difference made it
  std::vector<std::uint8_t> pending{};
  std::uint64_t notPending = 0;  // the first bytes kept, no longer in pending
  bool same = true;
  // DIR<j>.NEW is a file a listing waiting in the batch was written to:
  // nothing is made, and the rest of the listing is not read.
  bool newFileWaiting = false;
  CountLineChanges countLines{};
  // Entry lines with a tab before their first blank (or with no blank at
  // all): a tab is no blank, so the name runs on past it and shows no count.
  int tabbedEntries = 0;
};

// What the new listing still holds in memory, written to DIR<j>.NEW.
void writePending(NewListing& out);

// Rewrites the old listing's text into out, line by line, to its first
// Ctrl-Z; the bytes from there on are carried over after it, looked at in
// afterCtrlZ. It stops early when out.newFileWaiting is set. The lines'
// context is the one both listings are worked on in.
void rewrite(CountStore& store, ListingLines& lines, NewListing& out, BytesAfterCtrlZ& afterCtrlZ);

}  // namespace dtw
