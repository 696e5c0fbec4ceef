// The bytes of a listing from its first Ctrl-Z to its end: carried over
// after the annotated text byte for byte, and looked at for text of their
// own, which is warned of once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing/listing_rewrite.h"

namespace dtw {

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

// The tail goes after the annotated text, byte for byte: while the new
// listing is the same as the old one, it stays so.
void carryTail(NewListing& out, ListingLines& lines, ListingTail& tail);

// Whether the tail holds more than Ctrl-Z padding and a SAUCE record.
bool tailHoldsText(const ListingTail& tail);

// Said once a run for each listing file: the sysop reads it the first
// night and may put the text right; a listing met through two slots, or
// annotated again because it was saved during the run, is not named twice.
void warnOfTail(Platform& host, Console& console, std::vector<FileIdentity>& tailsWarned,
                const PendingListing& listing, const ListingTail& tail);

}  // namespace dtw
