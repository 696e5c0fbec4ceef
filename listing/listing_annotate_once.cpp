#include "listing/listing_annotate_once.h"

#include <algorithm>

#include "failure/checked_operation.h"
#include "listing/listing_after_ctrl_z.h"
#include "listing/listing_rewrite.h"
#include "sharedtext/text_reader.h"

namespace dtw {

Annotated annotateOnce(Platform& host, StageContext& context, CountStore& store,
                       PendingListing& listing, ListingBatch* waiting,
                       std::vector<FileIdentity>& warnedOfTextAfterCtrlZ) {
  Console& console = context.console;
  const ListingNames& names = listing.names;
  SharedTextFile old;
  assignShared(old, names.readName);
  listing.openFailure = openText(host, console, old);
  if (!listing.openFailure.ok()) return Annotated::Unopenable;
  IdentityResult identity = host.identifyFile(old.handle);
  check(console, site::kListingIdentify, names.readName, identity.status);
  listing.readIdentity = identity.identity;
  // Only a plain file is a listing to replace: a link to a device stays
  // what it is.
  if (!listing.readIdentity.regular) {
    closeText(host, console, old);
    return Annotated::Unopenable;
  }
  if (waiting != nullptr &&
      std::any_of(waiting->listings.begin(), waiting->listings.end(), [&](PendingListing& pending) {
        return samePending(host, console, pending, listing);
      })) {
    closeText(host, console, old);
    return Annotated::AlreadyPending;
  }
  useReadBuffer(old, context.readBuffer);

  NewListing out{.host = host, .console = console, .old = old, .names = names, .waiting = waiting};
  out.pending.reserve(kWriteBufferSize + kReadBufferSize);
  ListingLines lines{.host = host, .console = console, .file = old};
  BytesAfterCtrlZ afterCtrlZ;
  rewrite(host, context, store, lines, out, afterCtrlZ);
  if (out.newFileWaiting) {
    closeText(host, console, old);
    return Annotated::NewFileWaiting;
  }
  listing.tabbedEntries = out.tabbedEntries;
  if (afterCtrlZ.holdsText()) {
    warnOfTextAfterCtrlZ(host, console, warnedOfTextAfterCtrlZ, listing, afterCtrlZ);
  }
  if (out.same) {
    closeText(host, console, old);
    return Annotated::Same;
  }
  writePending(out);
  // The listing read is closed once the new one is.
  closeUnflushed(host, console, out.replacement);
  closeText(host, console, old);
  listing.replacement = std::move(out.replacement);
  listing.countLines = out.countLines;
  return Annotated::Changed;
}

}  // namespace dtw
