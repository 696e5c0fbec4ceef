// A listing's text ends at its first Ctrl-Z: DOS programs read none of the
// bytes from there to the end. The text reader's listing reads stop at
// that Ctrl-Z; the rewrite annotates what comes before it and carries the
// rest over after it byte for byte, never annotated. Those bytes hold text
// of their own (an entry appended on the host after the Ctrl-Z) unless
// they are Ctrl-Z bytes, then nothing or a SAUCE record, right after its
// comment block when it has one; such text is warned of once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fileio/stage_context.h"
#include "listing/listing_batch.h"

namespace dtw {

// The bytes from a listing's first Ctrl-Z to its end, as they go by. Only
// what may still be a trailer of padding and a SAUCE record is kept to be
// looked at, so any length goes through in bounded memory.
class BytesAfterCtrlZ {
 public:
  // The listing's text ended at a Ctrl-Z at offset.
  void begin(std::uint64_t offset) {
    present_ = true;
    offset_ = offset;
  }
  void lookAt(std::span<const std::uint8_t> piece);
  // Whether they hold more than Ctrl-Z padding and a SAUCE record.
  bool holdsText() const;
  std::uint64_t ctrlZOffset() const { return offset_; }

 private:
  bool present_ = false;
  std::uint64_t offset_ = 0;  // the first Ctrl-Z's offset in the listing
  bool padding_ = true;       // nothing but Ctrl-Z bytes so far
  bool text_ = false;         // more than a trailer could be
  std::string trailer_;       // the bytes after the padding
};

// Said once a run for each listing file: the sysop reads it the first
// night and may put the text right; a listing met through two slots, or
// annotated again because it was saved during the run, is not named twice.
void warnOfTextAfterCtrlZ(StageContext& context, std::vector<FileIdentity>& warned,
                          const PendingListing& listing, const BytesAfterCtrlZ& after);

}  // namespace dtw
