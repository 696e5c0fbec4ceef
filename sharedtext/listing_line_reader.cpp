#include "sharedtext/listing_line_reader.h"

#include <algorithm>

#include "failure/checked_operation.h"
#include "sharedtext/text_scan.h"

namespace dtw {

using textscan::findByte;
using textscan::kCr;
using textscan::kCtrlZ;
using textscan::kLf;

// Makes sure a byte is ready unless the listing is at its physical end. The
// Ctrl-Z is looked for once per fill: the text of the buffer ends there.
// Once the end is met it stays.
bool ListingLineReader::ensureBytes() {
  if (listing_.hasBytes()) return true;
  if (listing_.endMet()) return false;
  checkBreak(context_.console);
  fillText(context_, listing_);
  textEnd_ = findByte(listing_.data(), 0, listing_.filled(), kCtrlZ);
  nextLf_ = 0;
  return listing_.filled() > 0;
}

LinePiece ListingLineReader::readLinePiece(std::size_t room) {
  if (!ensureBytes()) return {{}, LineEnd::EndOfFile};
  const std::uint8_t* data = listing_.data();
  std::size_t begin = listing_.position();
  if (begin == textEnd_) return {{}, LineEnd::CtrlZ};
  if (nextLf_ <= begin && nextLf_ < textEnd_) nextLf_ = findByte(data, begin, textEnd_, kLf);
  std::size_t limit = std::min(nextLf_, begin + room);
  std::size_t stop = findByte(data, begin, limit, kCr);
  std::string_view bytes(reinterpret_cast<const char*>(data + begin), stop - begin);
  listing_.moveTo(stop);
  if (stop == textEnd_) {
    if (textEnd_ < listing_.filled()) return {bytes, LineEnd::CtrlZ};
    return {bytes, std::nullopt};
  }
  if (stop == limit && stop != nextLf_) return {bytes, std::nullopt};
  if (data[stop] == kLf) {
    listing_.moveTo(stop + 1);
    return {bytes, LineEnd::Lf};
  }
  // A CR: whether an LF follows may take the next fill, which would end
  // the life of these bytes; the next call then starts at the CR.
  if (stop + 1 == listing_.filled() && !bytes.empty()) return {bytes, std::nullopt};
  listing_.moveTo(stop + 1);
  if (ensureBytes() && listing_.data()[listing_.position()] == kLf) {
    listing_.moveTo(listing_.position() + 1);
    return {bytes, LineEnd::CrLf};
  }
  return {bytes, LineEnd::Cr};
}

bool ListingLineReader::atEndOfText() {
  return !ensureBytes() || listing_.position() == textEnd_;
}

std::span<const std::uint8_t> ListingLineReader::readRawPiece() {
  if (!ensureBytes()) return {};
  std::span<const std::uint8_t> piece(listing_.data() + listing_.position(),
                                      listing_.filled() - listing_.position());
  listing_.moveTo(listing_.filled());
  return piece;
}

}  // namespace dtw
