#include "listing/listing_annotator.h"

#include <algorithm>
#include <string>
#include <vector>

#include "context/replacement.h"
#include "context/screen_layout.h"
#include "dos/open_mode.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

constexpr ReplacementSites kListingSites{
    site::kListingCreate,         site::kListingWrite,   site::kListingFlush,
    site::kListingClose,          site::kListingReplace, site::kListingErase,
    /*replaceNamesNewFile=*/true,
};

constexpr std::size_t kWriteBufferSize = 65536;
constexpr std::size_t kFileNameCapacity = 255;
constexpr std::string_view kCountMark = "[DL: ";
constexpr std::string_view kZeroCountLine = " [DL: 0]";
constexpr std::string_view kLineEnd = "\r\n";

// The new listing as it is written.
struct NewListing {
  Replacement file;
  std::vector<std::uint8_t> pending;
  // Invariant: what was written so far is byte for byte what was read so
  // far. Every line came back as it was and had ended in CR LF, the ending
  // every written line gets; nothing was dropped or added.
  bool same = true;
};

void flush(Console& console, NewListing& out) {
  if (out.pending.empty()) return;
  writeReplacement(console, out.file, out.pending);
  out.pending.clear();
}

void put(Console& console, NewListing& out, std::string_view line) {
  out.pending.insert(out.pending.end(), line.begin(), line.end());
  out.pending.insert(out.pending.end(), kLineEnd.begin(), kLineEnd.end());
  if (out.pending.size() >= kWriteBufferSize) flush(console, out);
}

// A line of the old listing written back as it was.
void copyLine(Console& console, NewListing& out, std::string_view line, LineEnd end) {
  put(console, out, line);
  if (end != LineEnd::CrLf) out.same = false;
}

// A line of the new listing that stands where the old one had `old`.
void replaceLine(Console& console, NewListing& out, std::string_view old, LineEnd end,
                 std::string_view line) {
  put(console, out, line);
  if (old != line || end != LineEnd::CrLf) out.same = false;
}

// A line the old listing did not have.
void addLine(Console& console, NewListing& out, std::string_view line) {
  put(console, out, line);
  out.same = false;
}

// An empty line is none of these: it is copied, never looked up, and it
// ends an entry's block.
bool beginsWithBlank(std::string_view line) {
  return !line.empty() && line.front() == ' ';
}

bool isEntryLine(std::string_view line) {
  return !line.empty() && line.front() != ' ' && line.front() != '.';
}

bool isCountLine(std::string_view line) {
  return beginsWithBlank(line) && line.substr(1, kCountMark.size()) == kCountMark;
}

// The text before the first blank; a line without a blank names no file.
std::string_view entryFileName(std::string_view line) {
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {};
  return line.substr(0, std::min(blank, kFileNameCapacity));
}

// atEndOfFile holds before a Ctrl-Z as at the physical end; only a byte
// still waiting in the buffer tells the two apart.
bool stoppedBeforeCtrlZ(const SharedTextFile& file) {
  return file.position < file.fill;
}

void rewrite(StageContext& context, CountStore& store, SharedTextFile& old, NewListing& out) {
  Console& console = context.console;
  std::string line;
  std::string held;
  LineEnd lineEnd = LineEnd::EndOfFile;
  LineEnd heldEnd = LineEnd::EndOfFile;
  bool holding = false;
  do {
    if (holding) {
      line.swap(held);
      lineEnd = heldEnd;
      holding = false;
    } else {
      lineEnd = readWholeLine(console, old, line);
    }
    spinnerStep(console, context.spinner, kListingSpinnerColumn, kListingRow);
    if (!isEntryLine(line)) {
      if (line == kZeroCountLine) {
        out.same = false;
      } else {
        copyLine(console, out, line, lineEnd);
      }
      continue;
    }
    std::int16_t downloads = lookupEntryDownloads(console, store, entryFileName(line));
    copyLine(console, out, line, lineEnd);
    if (downloads <= 0) continue;
    // The entry's block: its continuation lines, then its count line, which
    // takes the place of the first count line met in the block.
    std::string countLine = " [DL: " + std::to_string(downloads) + "]";
    for (;;) {
      if (atEndOfFile(console, old)) {
        addLine(console, out, countLine);
        break;
      }
      heldEnd = readWholeLine(console, old, held);
      if (!beginsWithBlank(held)) {
        addLine(console, out, countLine);
        holding = true;
        break;
      }
      if (isCountLine(held)) {
        replaceLine(console, out, held, heldEnd, countLine);
        break;
      }
      copyLine(console, out, held, heldEnd);
    }
  } while (holding || !atEndOfFile(console, old));
  if (stoppedBeforeCtrlZ(old)) out.same = false;
  flush(console, out);
}

}  // namespace

void annotateListing(StageContext& context, CountStore& store, std::string_view directory, int j) {
  Console& console = context.console;
  std::string stem = std::string(directory) + "DIR" + std::to_string(j);
  std::string readName = stem + ".txt";

  gotoXY(console, kStatusColumn, kListingNameRow);
  writeText(console, std::string(kListingNameWidth, ' '));
  gotoXY(console, kStatusColumn, kListingNameRow);
  writeText(console, readName);
  gotoXY(console, kStatusColumn, kListingRow);
  writeText(console, "Updating DIR-FILES [|]");

  SharedTextFile old;
  assignShared(old, readName);
  if (!openText(console, old).ok()) return;
  useReadBuffer(old, context.readBuffer);

  NewListing out;
  out.file = beginReplacement(console, stem + ".NEW", stem + ".TXT", kListingSites);
  out.pending.reserve(kWriteBufferSize + kLineCapacity);

  rewrite(context, store, old, out);

  // The listing read is closed once the new one is, before the new one
  // takes its place or is dropped.
  auto closeOld = [&console, &old] { closeText(console, old); };
  if (out.same) {
    // Nothing to replace: the old listing keeps its bytes and its time.
    discardReplacement(console, out.file, closeOld);
    return;
  }
  commitReplacement(console, out.file, closeOld);
}

}  // namespace dtw
