#include "listing/listing_rewrite.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "failure/checked_operation.h"
#include "formats/listing_line.h"
#include "listing/entries_ahead.h"
#include "screen/screen_layout.h"

namespace dtw {
namespace {

constexpr ReplacementSites kListingSites{
    site::kListingCreate, site::kListingWrite,   site::kListingFlush,
    site::kListingClose,  site::kListingReplace, /*replaceNamesNewFile=*/true,
};

constexpr std::string_view kLineEnd = "\r\n";

void readHead(ListingLines& lines) {
  checkBreak(lines.context.console);
  LineHead& head = lines.line;
  head.length = 0;
  head.end.reset();
  while (head.length < kHeadSize) {
    LinePiece piece = lines.text.readLinePiece(kHeadSize - head.length);
    if (!piece.bytes.empty()) {
      std::memcpy(head.bytes.data() + head.length, piece.bytes.data(), piece.bytes.size());
      head.length += piece.bytes.size();
    }
    if (piece.end) {
      head.end = piece.end;
      return;
    }
  }
}

// The next line, held; nullptr at the end of the listing.
const LineHead* peekLine(ListingLines& lines) {
  if (!lines.held) {
    if (lines.text.atEndOfText()) return nullptr;
    readHead(lines);
    lines.held = true;
  }
  return &lines.line;
}

// The next line to act on; nullptr at the end. Even an empty listing has a
// first line.
const LineHead* nextLine(ListingLines& lines) {
  if (!lines.started) {
    lines.started = true;
    readHead(lines);
    return &lines.line;
  }
  if (peekLine(lines) == nullptr) return nullptr;
  lines.held = false;
  return &lines.line;
}

}  // namespace

void writePending(NewListing& out) {
  if (out.pending.empty() || out.newFileWaiting) return;
  writeReplacement(out.context, out.replacement, out.pending);
  out.pending.clear();
}

namespace {

void append(NewListing& out, std::string_view bytes) {
  if (out.newFileWaiting) return;
  out.pending.insert(out.pending.end(), bytes.begin(), bytes.end());
  if (out.pending.size() < kWriteBufferSize) return;
  if (out.same) {
    out.notPending += out.pending.size();
    out.pending.clear();
  } else {
    writePending(out);
  }
}

// The old listing's first bytes, read again into DIR<j>.NEW.
void copyOldStart(NewListing& out, std::uint64_t length) {
  std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(length, kWriteBufferSize));
  for (std::uint64_t at = 0; at < length;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - at, chunk.size()));
    ReadResult read =
        out.context.files.readFileAt(out.old.handle(), at, std::span(chunk).first(want));
    check(out.context.console, site::kTextRead, out.old.name(), read.status);
    // Cut short only when the file was cut while it was read: its size
    // differs then, and the check before the rename annotates it anew.
    if (read.count == 0) return;
    writeReplacement(out.context, out.replacement, std::span(chunk).first(read.count));
    at += read.count;
  }
}

// From here on the new listing differs from the old one: DIR<j>.NEW is
// made, unless it is a file a listing waiting in the batch was written to.
void change(NewListing& out) {
  if (!out.same) return;
  out.same = false;
  const ListingNames& names = out.names;
  std::optional<FileHandle> created = createNewListing(out.context, out.waiting, names.newName);
  if (!created) {
    out.newFileWaiting = true;
    return;
  }
  out.replacement = Replacement{.newName = names.newName,
                                .targetName = names.readName,
                                .shownTarget = names.shownName,
                                .handle = *created,
                                .sites = &kListingSites};
  copyOldStart(out, out.notPending);
}

// Bytes of the old listing written back where they stood.
void keep(NewListing& out, std::string_view bytes) {
  append(out, bytes);
}

// Bytes the old listing did not have there.
void add(NewListing& out, std::string_view bytes) {
  change(out);
  append(out, bytes);
}

void endLine(NewListing& out, LineEnd end) {
  if (end == LineEnd::CrLf) {
    keep(out, kLineEnd);
  } else {
    add(out, kLineEnd);
  }
}

void addLine(NewListing& out, std::string_view line) {
  add(out, line);
  add(out, kLineEnd);
}

// A line of the old listing written back as it was; blankAfterHead, when
// given, tells whether a blank stands in the line beyond its head.
void copyLine(NewListing& out, ListingLines& lines, const LineHead& head,
              bool* blankAfterHead = nullptr) {
  keep(out, head.text());
  std::optional<LineEnd> end = head.end;
  while (!end) {
    LinePiece piece = lines.text.readLinePiece(kReadBufferSize);
    if (blankAfterHead != nullptr && piece.bytes.find(' ') != std::string_view::npos) {
      *blankAfterHead = true;
    }
    keep(out, piece.bytes);
    end = piece.end;
  }
  endLine(out, *end);
}

// A line of the old listing left out.
void dropLine(NewListing& out, ListingLines& lines, const LineHead& head) {
  change(out);
  std::optional<LineEnd> end = head.end;
  while (!end) end = lines.text.readLinePiece(kReadBufferSize).end;
}

// A line of the new listing that stands where the old one had `head`.
void replaceLine(NewListing& out, ListingLines& lines, const LineHead& head,
                 std::string_view line) {
  if (head.whole() && head.text() == line) {
    keep(out, line);
    endLine(out, *head.end);
    return;
  }
  ++out.countLines.changed;
  dropLine(out, lines, head);
  addLine(out, line);
}

// Where the line being read stands in the blocks of the listing: an
// entry's block is its entry line and the lines after it that begin with a
// blank, and holds at most one count line.
enum class Block { None, Open, Counted };

// A line that names no file, in the block it stands in; the block it
// leaves the next line in.
Block rewriteOtherLine(NewListing& out, ListingLines& lines, const LineHead& line, Block block) {
  if (!beginsWithBlank(line.text())) block = Block::None;
  if (isCountLine(line.text()) && block != Block::None) {
    // A count line after the block's first (two listings pasted together)
    // would show a stale count under the entry.
    if (block == Block::Counted) {
      ++out.countLines.removed;
      dropLine(out, lines, line);
      return block;
    }
    block = Block::Counted;
  }
  if (line.whole() && line.text() == kZeroCountLine) {
    ++out.countLines.removed;
    dropLine(out, lines, line);
  } else {
    copyLine(out, lines, line);
  }
  return block;
}

// The rest of an entry's block: its continuation lines, then its count
// line, which takes the place of the first count line met in the block.
// The line after the block stays held for the rewrite's loop.
void writeCountLine(NewListing& out, ListingLines& lines, std::int16_t downloads) {
  std::string countLine = " [DL: " + std::to_string(downloads) + "]";
  for (;;) {
    const LineHead* next = peekLine(lines);
    if (next == nullptr || !beginsWithBlank(next->text())) {
      ++out.countLines.added;
      addLine(out, countLine);
      return;
    }
    const LineHead* continuation = nextLine(lines);
    if (isCountLine(continuation->text())) {
      replaceLine(out, lines, *continuation, countLine);
      return;
    }
    copyLine(out, lines, *continuation);
  }
}

// An entry line, and under it its count when its file was downloaded; the
// block it leaves the next line in. The record looked up is told to
// recorder.
Block rewriteEntry(RunRecorder& recorder, CountStore& store, NewListing& out, ListingLines& lines,
                   const LineHead& line) {
  if (line.text().substr(0, line.text().find(' ')).find('\t') != std::string_view::npos) {
    ++out.tabbedEntries;
  }
  bool blankAfterHead = false;
  copyLine(out, lines, line, &blankAfterHead);
  std::int16_t downloads =
      store.lookupEntryDownloads(entryFileName(line.text(), blankAfterHead), recorder);
  if (downloads <= 0) return Block::Open;
  writeCountLine(out, lines, downloads);
  return Block::Counted;
}

// The bytes from the first Ctrl-Z on go after the annotated text, byte for
// byte: while the new listing is the same as the old one, it stays so.
void carryAfterCtrlZ(NewListing& out, ListingLines& lines, BytesAfterCtrlZ& after) {
  after.begin(lines.text.readOffset());
  for (;;) {
    std::span<const std::uint8_t> piece = lines.text.readRawPiece();
    if (piece.empty()) return;
    after.lookAt(piece);
    keep(out, std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
  }
}

// The entry lines ahead in the buffer, from each fill of it on, have what
// their lookups read fetched from memory while the lines before them are
// rewritten: a store too large for the cache costs an entry no wait for
// memory.
void fetchEntriesAhead(const CountStore& store, const SharedTextFile& old,
                       std::uint64_t& fetchedUpTo) {
  const std::uint64_t fillEnd = old.offsetOf(old.filled());
  if (fillEnd <= fetchedUpTo) return;
  fetchedUpTo = fillEnd;
  if (!store.fetchesEntriesAhead()) return;
  std::array<std::string_view, 64> names;
  std::size_t count = 0;
  forEachEntryAhead(std::span(old.data(), old.filled()), old.position(),
                    [&](std::string_view name) {
                      names[count++] = name;
                      if (count == names.size()) {
                        store.prefetchEntries(names);
                        count = 0;
                      }
                    });
  store.prefetchEntries(std::span(names).first(count));
}

}  // namespace

void rewrite(CountStore& store, ListingLines& lines, NewListing& out, BytesAfterCtrlZ& afterCtrlZ) {
  StageContext& context = lines.context;
  Block block = Block::None;
  std::uint64_t fetchedUpTo = 0;
  while (const LineHead* line = out.newFileWaiting ? nullptr : nextLine(lines)) {
    fetchEntriesAhead(store, out.old, fetchedUpTo);
    spinnerStep(context.console, context.spinner, kListingSpinnerColumn, kListingRow);
    if (isEntryLine(line->text())) {
      block = rewriteEntry(*context.recorder, store, out, lines, *line);
    } else {
      block = rewriteOtherLine(out, lines, *line, block);
    }
  }
  // A listing whose DIR<j>.NEW waits in the batch stopped mid-text: it is
  // annotated again once the batch is in place.
  if (!out.newFileWaiting && lines.text.stoppedAtCtrlZ()) {
    carryAfterCtrlZ(out, lines, afterCtrlZ);
  }
}

}  // namespace dtw
