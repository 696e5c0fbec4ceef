#include "listing/listing_after_ctrl_z.h"

#include <algorithm>
#include <string_view>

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

void BytesAfterCtrlZ::lookAt(std::span<const std::uint8_t> piece) {
  if (text_) return;
  std::size_t from = 0;
  if (padding_) {
    while (from < piece.size() && piece[from] == kCtrlZ) ++from;
    if (from == piece.size()) return;
    padding_ = false;
  }
  std::size_t rest = piece.size() - from;
  if (trailer_.size() + rest > kLongestTrailer) {
    text_ = true;
    trailer_ = std::string();
    return;
  }
  trailer_.append(reinterpret_cast<const char*>(piece.data() + from), rest);
}

bool BytesAfterCtrlZ::holdsText() const {
  return present_ && (text_ || (!padding_ && !isSauceTrailer(trailer_)));
}

void warnOfTextAfterCtrlZ(StageContext& context, std::vector<FileIdentity>& warned,
                          const PendingListing& listing, const BytesAfterCtrlZ& after) {
  auto sameFile = [&](const FileIdentity& file) {
    return sameHostFile(file, listing.readIdentity);
  };
  if (std::any_of(warned.begin(), warned.end(), sameFile)) return;
  warned.push_back(listing.readIdentity);
  std::string named =
      withHostPath(listing.names.shownName, context.files.hostPathOf(listing.names.readName));
  warn(context.console,
       named + " has text after the Ctrl-Z at offset " + std::to_string(after.ctrlZOffset()) +
           " that DOS programs do not read; it is carried over as it is, not annotated");
}

}  // namespace dtw
