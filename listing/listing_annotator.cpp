#include "listing/listing_annotator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "screen/screen_layout.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

constexpr ReplacementSites kListingSites{
    site::kListingCreate, site::kListingWrite,   site::kListingFlush,
    site::kListingClose,  site::kListingReplace, /*replaceNamesNewFile=*/true,
};

constexpr std::size_t kWriteBufferSize = 65536;
// What a line's class, its file name and a count line's equality are
// decided by: a name is at most 255 characters, and a blank after it.
constexpr std::size_t kHeadSize = 256;
constexpr std::size_t kFileNameCapacity = 255;
constexpr std::string_view kCountMark = "[DL: ";
constexpr std::string_view kZeroCountLine = " [DL: 0]";
constexpr std::string_view kLineEnd = "\r\n";

// What DOS tools put after the Ctrl-Z that ends a text: more Ctrl-Z bytes
// (padding to a record's end), and a SAUCE record, the file's description:
// 128 bytes at the very end that begin "SAUCE00", the count of its comment
// lines at offset 104, and those lines (a "COMNT" block of 64 bytes a line)
// right before it.
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::string_view kSauceId = "SAUCE00";
constexpr std::size_t kSauceSize = 128;
constexpr std::size_t kSauceCommentLines = 104;
constexpr std::string_view kCommentId = "COMNT";
constexpr std::size_t kCommentLineSize = 64;
constexpr std::size_t kLongestTrailer = kCommentId.size() + 255 * kCommentLineSize + kSauceSize;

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
  Platform& host;
  Console& console;
  SharedTextFile& file;
  LineHead line;
  bool held = false;
  bool started = false;
};

void readHead(ListingLines& lines) {
  checkBreak(lines.console);
  LineHead& head = lines.line;
  head.length = 0;
  head.end.reset();
  while (head.length < kHeadSize) {
    LinePiece piece = readLinePiece(lines.host, lines.console, lines.file, kHeadSize - head.length);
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
    if (atEndOfFile(lines.host, lines.console, lines.file)) return nullptr;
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

// The new listing as it is written. While it is the same as the old one
// (every line came back as it was and had ended in CR LF, the ending every
// written line gets; nothing was dropped or added) nothing is made: its
// bytes are the old listing's first `kept` ones. DIR<j>.NEW is created at
// the first difference, and those bytes go into it first: from `pending`,
// and what pending could not hold read again from the old listing.
struct NewListing {
  Platform& host;
  Console& console;
  SharedTextFile& old;
  const PendingListing& names;
  ListingBatch* batch;  // the listings waiting, whose DIR<j>.NEW files are taken
  Replacement file;
  std::vector<std::uint8_t> pending;
  std::uint64_t notPending = 0;  // the first bytes kept, no longer in pending
  bool same = true;
  // DIR<j>.NEW is a file a listing waiting in the batch was written to:
  // nothing is made, and the rest of the listing is not read.
  bool newFileWaiting = false;
  CountLineChanges countLines{};
};

void writePending(NewListing& out) {
  if (out.pending.empty() || out.newFileWaiting) return;
  writeReplacement(out.host, out.console, out.file, out.pending);
  out.pending.clear();
}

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
    ReadResult read = out.host.readFileAt(out.old.handle, at, std::span(chunk).first(want));
    check(out.console, site::kTextRead, out.old.name, read.status);
    // Cut short only when the file was cut while it was read: its size
    // differs then, and the check before the rename annotates it anew.
    if (read.count == 0) return;
    writeReplacement(out.host, out.console, out.file, std::span(chunk).first(read.count));
    at += read.count;
  }
}

// Removes what stands at the name of a DIR<j>.NEW; one already gone needs
// nothing more.
void eraseNewName(Platform& host, Console& console, const std::string& newName) {
  HostStatus erased = host.eraseEntry(newName);
  if (erased.code == dos::kFileNotFound) return;
  check(console, site::kListingErase, newName, erased);
}

bool sameHostFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// What stands at a DIR<j>.NEW's name itself, a link not followed; nothing
// when no entry does.
std::optional<FileIdentity> entryAt(Platform& host, Console& console, const std::string& newName) {
  IdentityResult found = host.identifyEntry(newName);
  if (found.status.code == dos::kFileNotFound || found.status.code == dos::kPathNotFound) {
    return std::nullopt;
  }
  check(console, site::kListingIdentify, newName, found.status);
  return found.identity;
}

// The host file of a waiting listing's DIR<j>.NEW, asked once; nothing
// when another program took it away (the flush before the renames stops
// the run there).
const std::optional<FileIdentity>& newFileOf(Platform& host, Console& console,
                                             PendingListing& pending) {
  if (!pending.newFile) pending.newFile = entryAt(host, console, pending.file.newName);
  return pending.newFile;
}

// Whether a file is the DIR<j>.NEW of a waiting listing: the same host
// file, however either name was spelled or reached.
bool isNewFileOf(Platform& host, Console& console, PendingListing& pending,
                 const FileIdentity& file) {
  if (!file.regular) return false;
  const std::optional<FileIdentity>& written = newFileOf(host, console, pending);
  return written && sameHostFile(*written, file);
}

bool waitingInBatch(Platform& host, Console& console, ListingBatch* batch,
                    const FileIdentity& file) {
  return batch != nullptr &&
         std::any_of(batch->listings.begin(), batch->listings.end(), [&](PendingListing& pending) {
           return isNewFileOf(host, console, pending, file);
         });
}

// From here on the new listing differs from the old one. DIR<j>.NEW is made
// only where nothing stands: a leftover of an earlier stop there, a file or
// a link, is removed first (a link itself, never what it leads to), and a
// listing waiting in the batch is never written over.
void change(NewListing& out) {
  if (!out.same) return;
  out.same = false;
  Platform& host = out.host;
  Console& console = out.console;
  const std::string& newName = out.names.file.newName;
  OpenResult created = host.createNewFile(newName);
  if (created.status.code == dos::kFileExists) {
    std::optional<FileIdentity> there = entryAt(host, console, newName);
    if (there && waitingInBatch(host, console, out.batch, *there)) {
      out.newFileWaiting = true;
      return;
    }
    eraseNewName(host, console, newName);
    created = host.createNewFile(newName);
  }
  check(console, site::kListingCreate, newName, created.status);
  out.file =
      Replacement{newName, out.names.readName, out.names.shownName, created.handle, &kListingSites};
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
    LinePiece piece = readLinePiece(lines.host, lines.console, lines.file, kReadBufferSize);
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
  while (!end) end = readLinePiece(lines.host, lines.console, lines.file, kReadBufferSize).end;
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

// A listing line's kind, by its first byte: an entry line names a file; a
// line that begins with a blank continues the entry above it, and a count
// line is such a line that begins " [DL: "; a line that begins with a '.'
// is neither. An empty line is none of these: it is copied, never looked
// up, and it ends an entry's block.
bool beginsWithBlank(std::string_view line) {
  return !line.empty() && line.front() == ' ';
}

bool isEntryLine(std::string_view line) {
  return !line.empty() && line.front() != ' ' && line.front() != '.';
}

bool isCountLine(std::string_view line) {
  return beginsWithBlank(line) && line.substr(1, kCountMark.size()) == kCountMark;
}

// The text before the first blank, at most 255 characters of it; a line
// without a blank names no file.
std::string_view entryFileName(const LineHead& head, bool blankAfterHead) {
  std::size_t blank = head.text().find(' ');
  if (blank == std::string_view::npos && !blankAfterHead) return {};
  return head.text().substr(0, std::min(blank, kFileNameCapacity));
}

// atEndOfFile holds before a Ctrl-Z as at the physical end; only a byte
// still waiting in the buffer tells the two apart.
bool stoppedBeforeCtrlZ(const SharedTextFile& file) {
  return file.position < file.fill;
}

// The bytes from the first Ctrl-Z to the end of the listing: DOS programs
// read none of them, so they are carried over as they stand and never
// annotated. They hold text of their own (an entry appended on the host
// after the Ctrl-Z) unless they are Ctrl-Z bytes, then nothing or a SAUCE
// record, right after its comment block when it has one. Only what may
// still be such a trailer is kept to be looked at, so any tail goes through
// in bounded memory.
struct ListingTail {
  bool present = false;
  std::uint64_t at = 0;  // the first Ctrl-Z's offset in the listing
  bool padding = true;   // nothing but Ctrl-Z bytes so far
  bool text = false;     // more than a trailer could be
  std::string trailer;   // the bytes after the padding
};

void lookAt(ListingTail& tail, std::span<const std::uint8_t> piece) {
  if (tail.text) return;
  std::size_t from = 0;
  if (tail.padding) {
    while (from < piece.size() && piece[from] == kCtrlZ) ++from;
    if (from == piece.size()) return;
    tail.padding = false;
  }
  std::size_t rest = piece.size() - from;
  if (tail.trailer.size() + rest > kLongestTrailer) {
    tail.text = true;
    tail.trailer = std::string();
    return;
  }
  tail.trailer.append(reinterpret_cast<const char*>(piece.data() + from), rest);
}

bool isSauceTrailer(std::string_view bytes) {
  if (bytes.size() < kSauceSize) return false;
  std::string_view record = bytes.substr(bytes.size() - kSauceSize);
  if (!record.starts_with(kSauceId)) return false;
  std::string_view comments = bytes.substr(0, bytes.size() - kSauceSize);
  if (comments.empty()) return true;
  std::size_t lines = static_cast<unsigned char>(record[kSauceCommentLines]);
  return comments.size() == kCommentId.size() + lines * kCommentLineSize &&
         comments.starts_with(kCommentId);
}

bool tailHoldsText(const ListingTail& tail) {
  return tail.present && (tail.text || (!tail.padding && !isSauceTrailer(tail.trailer)));
}

// The tail goes after the annotated text, byte for byte: while the new
// listing is the same as the old one, it stays so.
void carryTail(NewListing& out, ListingLines& lines, ListingTail& tail) {
  tail.present = true;
  tail.at = readOffset(lines.file);
  for (;;) {
    std::span<const std::uint8_t> piece = readRawPiece(lines.host, lines.console, lines.file);
    if (piece.empty()) return;
    lookAt(tail, piece);
    keep(out, std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
  }
}

// Where the line being read stands in the blocks of the listing: an
// entry's block is its entry line and the lines after it that begin with a
// blank, and holds at most one count line.
enum class Block { None, Open, Counted };

void rewrite(Platform& host, StageContext& context, CountStore& store, ListingLines& lines,
             NewListing& out, ListingTail& tail) {
  Console& console = context.console;
  Block block = Block::None;
  while (const LineHead* line = out.newFileWaiting ? nullptr : nextLine(lines)) {
    spinnerStep(console, context.spinner, kListingSpinnerColumn, kListingRow);
    if (!isEntryLine(line->text())) {
      if (!beginsWithBlank(line->text())) block = Block::None;
      if (isCountLine(line->text()) && block != Block::None) {
        // A count line after the block's first (two listings pasted
        // together) would show a stale count under the entry.
        if (block == Block::Counted) {
          ++out.countLines.removed;
          dropLine(out, lines, *line);
          continue;
        }
        block = Block::Counted;
      }
      if (line->whole() && line->text() == kZeroCountLine) {
        ++out.countLines.removed;
        dropLine(out, lines, *line);
      } else {
        copyLine(out, lines, *line);
      }
      continue;
    }
    bool blankAfterHead = false;
    copyLine(out, lines, *line, &blankAfterHead);
    block = Block::Open;
    std::int16_t downloads =
        lookupEntryDownloads(host, console, store, entryFileName(*line, blankAfterHead));
    if (downloads <= 0) continue;
    // The entry's block: its continuation lines, then its count line, which
    // takes the place of the first count line met in the block. The line
    // after the block stays held for the loop.
    std::string countLine = " [DL: " + std::to_string(downloads) + "]";
    block = Block::Counted;
    for (;;) {
      const LineHead* next = peekLine(lines);
      if (next == nullptr || !beginsWithBlank(next->text())) {
        ++out.countLines.added;
        addLine(out, countLine);
        break;
      }
      const LineHead* continuation = nextLine(lines);
      if (isCountLine(continuation->text())) {
        replaceLine(out, lines, *continuation, countLine);
        break;
      }
      copyLine(out, lines, *continuation);
    }
  }
  // A listing whose DIR<j>.NEW waits in the batch stopped mid-text: it is
  // annotated again once the batch is in place.
  if (!out.newFileWaiting && stoppedBeforeCtrlZ(lines.file)) carryTail(out, lines, tail);
}

// The dry run's record of a listing: the last one the walk added.
ListingReport* reportedListing(Console& console) {
  RunReport* report = console.report;
  return report == nullptr || report->listings.empty() ? nullptr : &report->listings.back();
}

void reportOutcome(Console& console, std::size_t index, ListingOutcome outcome,
                   CountLineChanges countLines = {}) {
  if (console.report == nullptr || index >= console.report->listings.size()) return;
  ListingReport& entry = console.report->listings[index];
  entry.outcome = outcome;
  entry.countLines = countLines;
}

// Why a listing was not read: the platform's drive mapping names the
// variable a drive lacks in its words.
ListingOutcome passedOverBecause(Platform& host, const std::string& name,
                                 const HostStatus& status) {
  if (status.specialFile) return ListingOutcome::NotRegularFile;
  if (status.code == dos::kFileNotFound) return ListingOutcome::Missing;
  if (status.code == dos::kPathNotFound) {
    return status.hostText.starts_with("DOSDRIVE_") ? ListingOutcome::DriveNotMapped
                                                    : ListingOutcome::FolderMissing;
  }
  IdentityResult there = host.identifyName(name);
  if (there.status.ok() && !there.identity.regular) return ListingOutcome::NotRegularFile;
  return ListingOutcome::NotOpened;
}

void reportPassedOver(Platform& host, Console& console, const std::string& name,
                      const HostStatus& status) {
  ListingReport* entry = reportedListing(console);
  if (entry == nullptr) return;
  entry->readName = name;
  entry->status = status;
  entry->outcome = passedOverBecause(host, name, status);
}

enum class Annotated { Unopenable, Same, AlreadyPending, Changed, NewFileWaiting };

// Whether the listing read is one waiting in the batch. A file of one name
// has one folder; one with several may have another name here, beside
// which it is rewritten on its own, and is the one waiting only when its
// DIR<j>.NEW is.
bool samePending(Platform& host, Console& console, PendingListing& pending,
                 const PendingListing& listing) {
  if (!sameHostFile(pending.read, listing.read)) return false;
  if (pending.read.links <= 1) return true;
  std::optional<FileIdentity> there = entryAt(host, console, listing.file.newName);
  return there && isNewFileOf(host, console, pending, *there);
}

// Said once a run for each listing file: the sysop reads it the first
// night and may put the text right; a listing met through two slots, or
// annotated again because it was saved during the run, is not named twice.
void warnOfTail(Platform& host, Console& console, std::vector<FileIdentity>& tailsWarned,
                const PendingListing& listing, const ListingTail& tail) {
  auto sameFile = [&](const FileIdentity& warned) { return sameHostFile(warned, listing.read); };
  if (std::any_of(tailsWarned.begin(), tailsWarned.end(), sameFile)) return;
  tailsWarned.push_back(listing.read);
  std::string named = listing.shownName;
  std::string hostPath = host.hostPathOf(listing.readName);
  if (hostPath != named) named += " (" + hostPath + ")";
  warn(console, named + " has text after the Ctrl-Z at offset " + std::to_string(tail.at) +
                    " that DOS programs do not read; it is carried over as it is, not annotated");
}

// One annotation of listing.readName into listing.file.newName. Changed:
// the new listing is written whole and closed, and listing.read is the
// file read. A listing already waiting in the batch (the same file met
// through another slot) comes out as it did there and is not written twice.
// NewFileWaiting: the listing's DIR<j>.NEW is one a listing waiting in the
// batch was written to; nothing was made. tailsWarned: the listing files
// of the walk already warned of for text after a Ctrl-Z.
Annotated annotateOnce(Platform& host, StageContext& context, CountStore& store,
                       PendingListing& listing, ListingBatch* batch,
                       std::vector<FileIdentity>& tailsWarned) {
  Console& console = context.console;
  SharedTextFile old;
  assignShared(old, listing.readName);
  listing.unopened = openText(host, console, old);
  if (!listing.unopened.ok()) return Annotated::Unopenable;
  IdentityResult identity = host.identifyFile(old.handle);
  check(console, site::kListingIdentify, listing.readName, identity.status);
  listing.read = identity.identity;
  // Only a plain file is a listing to replace: a link to a device stays
  // what it is.
  if (!listing.read.regular) {
    closeText(host, console, old);
    return Annotated::Unopenable;
  }
  if (batch != nullptr &&
      std::any_of(batch->listings.begin(), batch->listings.end(), [&](PendingListing& pending) {
        return samePending(host, console, pending, listing);
      })) {
    closeText(host, console, old);
    return Annotated::AlreadyPending;
  }
  useReadBuffer(old, context.readBuffer);

  NewListing out{host, console, old, listing, batch, {}, {}, 0, true, false, {}};
  out.pending.reserve(kWriteBufferSize + kReadBufferSize);
  ListingLines lines{host, console, old, {}, false, false};
  ListingTail tail;
  rewrite(host, context, store, lines, out, tail);
  if (out.newFileWaiting) {
    closeText(host, console, old);
    return Annotated::NewFileWaiting;
  }
  if (tailHoldsText(tail)) warnOfTail(host, console, tailsWarned, listing, tail);
  if (out.same) {
    closeText(host, console, old);
    return Annotated::Same;
  }
  writePending(out);
  // The listing read is closed once the new one is.
  closeUnflushed(host, console, out.file);
  closeText(host, console, old);
  listing.file = std::move(out.file);
  listing.countLines = out.countLines;
  return Annotated::Changed;
}

// A DIR<j>.NEW an earlier stop left is removed, a file or a link (the link
// itself); a directory of that name is no leftover and stays (a listing
// that changes then stops the run at its create), and neither is a listing
// waiting in the batch.
void removeLeftover(Platform& host, Console& console, ListingBatch& batch,
                    const std::string& newName) {
  std::optional<FileIdentity> there = entryAt(host, console, newName);
  if (!there || (!there->regular && !there->link)) return;
  if (waitingInBatch(host, console, &batch, *there)) return;
  eraseNewName(host, console, newName);
}

// The folder part of a host path, up to its last separator: "/" on a POSIX
// host, "\\" on Windows.
std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the file at the listing's name is still the one it read.
bool stillAsRead(Platform& host, Console& console, const PendingListing& listing) {
  IdentityResult now = host.identifyName(listing.readName);
  if (now.status.code == dos::kFileNotFound || now.status.code == dos::kPathNotFound) return false;
  check(console, site::kListingIdentify, listing.readName, now.status);
  return sameFileUnchanged(now.identity, listing.read);
}

// Whether the listing may take its place now: the file at its name is the
// one read, or the one saved over it meanwhile was annotated anew, and
// stood still while it was.
bool readyToPlace(Platform& host, StageContext& context, CountStore& store, ListingBatch& batch,
                  PendingListing& listing) {
  Console& console = context.console;
  if (stillAsRead(host, console, listing)) return true;
  PendingListing again;
  again.readName = listing.readName;
  again.shownName = listing.shownName;
  again.file.newName = listing.file.newName;
  again.reportIndex = listing.reportIndex;
  Annotated annotated = annotateOnce(host, context, store, again, nullptr, batch.tailsWarned);
  if (annotated == Annotated::Changed) {
    flushTogether(host, console, std::span(&again.file.newName, 1), site::kListingFlush);
    if (stillAsRead(host, console, again)) {
      listing = std::move(again);
      return true;
    }
    warn(console,
         listing.shownName +
             " was saved again while it was annotated; it is left as saved, without counts");
    reportOutcome(console, listing.reportIndex, ListingOutcome::LeftAsSaved);
  } else {
    reportOutcome(console, listing.reportIndex, ListingOutcome::Unchanged);
  }
  // What was saved needs nothing, or is left as saved: the new listing
  // made from the old one is dropped.
  eraseNewName(host, console, listing.file.newName);
  return false;
}

bool endsInSeparator(std::string_view directory) {
  return !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
}

// Why a listing of the walk could not be opened, said once per cause. A
// listing that is simply not there in a folder that is says nothing: a
// slot may name more listings than it has.
void sayWhyUnopened(Platform& host, Console& console, WalkWarnings& warned,
                    std::string_view directory, const std::string& readName,
                    const HostStatus& status) {
  if (status.specialFile) return;  // named by the open already
  if (!isNotThere(status)) {
    if (warned.hostPaths.insert(status.hostPath).second) {
      warn(console, cannotOpenText(readName, status) + "; the listing is passed over");
    }
    return;
  }
  if (status.unmappedDrive != 0) {
    if (warned.drives.insert(status.unmappedDrive).second) {
      warn(console, status.hostText + ": the listings on drive " + status.unmappedDrive + ": (" +
                        std::string(directory) + " among them) are passed over");
    }
    return;
  }
  if (!warned.folders.insert(std::string(directory)).second) return;
  if (!endsInSeparator(directory)) {
    std::string meant = std::string(directory) + "\\";
    if (host.findDirectory(meant).ok()) {
      std::string looked = status.hostPath.empty() ? readName : status.hostPath;
      warn(console, "the listing folder " + std::string(directory) +
                        " has no closing backslash, so " + looked +
                        " was looked for and is not there; did the slot mean " + meant + "?");
      return;
    }
  }
  if (status.code != dos::kPathNotFound) return;
  HostStatus folder = host.findDirectory(directory);
  if (folder.ok() || !warned.hostPaths.insert(folder.hostPath).second) return;
  std::string message = "the listing folder " + std::string(directory);
  if (!folder.hostPath.empty() && folder.hostPath != directory) {
    message.append(" (").append(folder.hostPath).append(")");
  }
  message.append(" is not there");
  if (!folder.hostText.empty()) message.append(": ").append(folder.hostText);
  warn(console, message + "; its listings are passed over");
}

}  // namespace

std::string listingName(std::string_view directory, int j) {
  return std::string(directory) + "DIR" + std::to_string(j) + ".txt";
}

void annotateListing(Platform& host, StageContext& context, CountStore& store,
                     std::string_view directory, int j, ListingBatch& batch) {
  Console& console = context.console;
  std::string stem = std::string(directory) + "DIR" + std::to_string(j);
  std::string readName = listingName(directory, j);

  gotoXY(console, kStatusColumn, kListingNameRow);
  writeText(console, std::string(kListingNameWidth, ' '));
  gotoXY(console, kStatusColumn, kListingNameRow);
  writeText(console, readName);
  gotoXY(console, kStatusColumn, kListingRow);
  writeText(console, "Updating DIR-FILES [|]");

  // The name is resolved once: the file read is the file replaced, even
  // in a folder that holds DIR1.txt and DIR1.TXT both. A symbolic link
  // stays a link: the file it leads to is rewritten, beside itself.
  ResolvedName resolved = host.resolveLinks(readName);
  if (!resolved.status.ok()) {
    // A link that leads nowhere, or round in a loop.
    const HostStatus& link = resolved.status;
    if (batch.warned.hostPaths.insert(link.hostPath).second) {
      std::string shown = link.hostPath.empty() ? readName : link.hostPath;
      warn(console, "the symbolic link " + shown + " cannot be followed" +
                        (link.hostText.empty() ? std::string() : ": " + link.hostText) +
                        "; the listing is passed over");
    }
    reportPassedOver(host, console, readName, resolved.status);
    return;
  }
  if (resolved.otherSpellings) {
    // The nodes see one of them, and not necessarily this one.
    std::string taken = host.hostPathOf(readName);
    if (batch.warned.hostPaths.insert(taken).second) {
      warn(console, folderOf(taken) + " holds more than one spelling of DIR" + std::to_string(j) +
                        ".TXT; " + taken + " is the one annotated");
    }
  }
  PendingListing listing;
  listing.readName = resolved.name;
  if (resolved.isLink) {
    listing.shownName = resolved.name;
    listing.file.newName = folderOf(resolved.name) + "DIR" + std::to_string(j) + ".NEW";
  } else {
    listing.shownName = stem + ".TXT";
    listing.file.newName = stem + ".NEW";
  }
  // Where an earlier run left a link's DIR<j>.NEW, beside the link.
  if (resolved.isLink) removeLeftover(host, console, batch, stem + ".NEW");
  ListingReport* entry = reportedListing(console);
  if (entry != nullptr) entry->readName = listing.readName;
  Annotated annotated = annotateOnce(host, context, store, listing, &batch, batch.tailsWarned);
  if (annotated == Annotated::NewFileWaiting) {
    // Two listings never share one DIR<j>.NEW: the one waiting there, the
    // same host file however its name was reached, is put in place with
    // the batch first, and this listing is annotated from what it is then.
    commitListings(host, context, store, batch);
    annotated = annotateOnce(host, context, store, listing, &batch, batch.tailsWarned);
  }
  switch (annotated) {
    case Annotated::Unopenable:
      if (!listing.read.regular) {
        listing.unopened.specialFile = true;  // a plain file is all a listing can be
      }
      if (!listing.unopened.ok()) {
        sayWhyUnopened(host, console, batch.warned, directory, readName, listing.unopened);
      }
      reportPassedOver(host, console, listing.readName, listing.unopened);
      return;
    case Annotated::AlreadyPending:
      if (entry != nullptr) entry->outcome = ListingOutcome::SameFileAsEarlier;
      return;
    case Annotated::NewFileWaiting:  // not again: the batch is empty now
      return;
    case Annotated::Same:
      if (entry != nullptr) entry->outcome = ListingOutcome::Unchanged;
      // Nothing to replace: the old listing keeps its bytes and its time.
      removeLeftover(host, console, batch, listing.file.newName);
      return;
    case Annotated::Changed:
      if (entry != nullptr) {
        // Its outcome is the commit's; until then it is a change waiting.
        listing.reportIndex = console.report->listings.size() - 1;
        entry->outcome = ListingOutcome::WouldChange;
        entry->countLines = listing.countLines;
      }
      batch.listings.push_back(std::move(listing));
      return;
  }
}

void commitListings(Platform& host, StageContext& context, CountStore& store, ListingBatch& batch) {
  Console& console = context.console;
  std::vector<std::string> names;
  for (const PendingListing& listing : batch.listings) names.push_back(listing.file.newName);
  flushTogether(host, console, names, site::kListingFlush);
  names.clear();
  for (PendingListing& listing : batch.listings) {
    // The check stands right before the rename, listing by listing.
    if (!readyToPlace(host, context, store, batch, listing)) continue;
    if (listing.read.links > 1) {
      warn(console, listing.shownName + " had other hard links; it is a file of its own now, " +
                        "and they keep the listing as it was");
    }
    if (!putInPlaceUnlessHeld(host, console, listing.file)) {
      warn(console, listing.shownName +
                        " is held open by another program; it is left as it is tonight, " +
                        "without new counts");
      eraseNewName(host, console, listing.file.newName);
      reportOutcome(console, listing.reportIndex, ListingOutcome::NotOpened);
      continue;
    }
    reportOutcome(console, listing.reportIndex, ListingOutcome::Changed, listing.countLines);
    names.push_back(listing.readName);
  }
  flushTogether(host, console, names, site::kListingFlushFolders);
  batch.listings.clear();
}

}  // namespace dtw
