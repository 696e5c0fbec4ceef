#include "listing/listing_tail.h"

#include <algorithm>
#include <span>

#include "failure/checked_operation.h"
#include "platform/status_words.h"

namespace dtw {
namespace {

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

}  // namespace

bool stoppedBeforeCtrlZ(const SharedTextFile& file) {
  return file.position < file.fill;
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

void warnOfTail(Platform& host, Console& console, std::vector<FileIdentity>& tailsWarned,
                const PendingListing& listing, const ListingTail& tail) {
  auto sameFile = [&](const FileIdentity& warned) { return sameHostFile(warned, listing.read); };
  if (std::any_of(tailsWarned.begin(), tailsWarned.end(), sameFile)) return;
  tailsWarned.push_back(listing.read);
  std::string named = withHostPath(listing.shownName, host.hostPathOf(listing.readName));
  warn(console, named + " has text after the Ctrl-Z at offset " + std::to_string(tail.at) +
                    " that DOS programs do not read; it is carried over as it is, not annotated");
}

}  // namespace dtw
