#include "listing/listing_annotate_once.h"

#include <algorithm>

#include "failure/checked_operation.h"
#include "listing/listing_rewrite.h"
#include "listing/listing_tail.h"
#include "sharedtext/text_reader.h"

namespace dtw {

Annotated annotateOnce(Platform& host, StageContext& context, CountStore& store,
                       PendingListing& listing, ListingBatch* batch,
                       std::vector<FileIdentity>& tailsWarned) {
  Console& console = context.console;
  SharedTextFile old(listing.readName);
  listing.unopened = openText(host, console, old);
  if (!listing.unopened.ok()) return Annotated::Unopenable;
  IdentityResult identity = host.identifyFile(old.handle());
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
  old.useReadBuffer(context.readBuffer);

  NewListing out{host, console, old, listing, batch, {}, {}, 0, true, false, {}, 0};
  out.pending.reserve(kWriteBufferSize + kReadBufferSize);
  ListingLineReader text(host, console, old);
  ListingLines lines{host, console, text, {}, false, false};
  ListingTail tail;
  rewrite(host, context, store, lines, out, tail);
  if (out.newFileWaiting) {
    closeText(host, console, old);
    return Annotated::NewFileWaiting;
  }
  listing.tabbedEntries = out.tabbedEntries;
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

}  // namespace dtw
