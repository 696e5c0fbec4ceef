#include "listing/listing_annotate_once.h"

#include <algorithm>
#include <optional>

#include "failure/checked_operation.h"
#include "listing/listing_after_ctrl_z.h"
#include "listing/listing_rewrite.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

// Opens the listing read: nothing when it is a plain file to annotate;
// otherwise what becomes of it, the file closed again.
std::optional<Annotated> openToAnnotate(StageContext& context, SharedTextFile& old,
                                        PendingListing& listing, ListingBatch* waiting) {
  const std::string& name = listing.names.readName;
  listing.openFailure = openText(context, old);
  if (!listing.openFailure.ok()) return Annotated::Unopenable;
  IdentityResult identity = context.files.identifyFile(old.handle());
  check(context.console, site::kListingIdentify, name, identity.status);
  listing.readIdentity = identity.identity;
  // Only a plain file is a listing to replace: a link to a device stays
  // what it is.
  if (!listing.readIdentity.regular) {
    closeText(context, old);
    return Annotated::Unopenable;
  }
  if (waiting != nullptr &&
      std::any_of(waiting->listings.begin(), waiting->listings.end(), [&](PendingListing& pending) {
        return samePending(context, pending, listing);
      })) {
    closeText(context, old);
    return Annotated::AlreadyPending;
  }
  return std::nullopt;
}

// The rewrite done: the new listing, when it differs, written whole and
// closed before the listing read is.
Annotated finish(StageContext& context, SharedTextFile& old, PendingListing& listing,
                 NewListing& out) {
  if (out.same) {
    closeText(context, old);
    return Annotated::Same;
  }
  writePending(out);
  closeUnflushed(context, out.replacement);
  closeText(context, old);
  listing.replacement = std::move(out.replacement);
  listing.countLines = out.countLines;
  return Annotated::Changed;
}

}  // namespace

Annotated annotateOnce(StageContext& context, CountStore& store, PendingListing& listing,
                       ListingBatch* waiting, std::vector<FileIdentity>& warnedOfTextAfterCtrlZ) {
  SharedTextFile old(listing.names.readName);
  if (std::optional<Annotated> passed = openToAnnotate(context, old, listing, waiting)) {
    return *passed;
  }
  old.useReadBuffer(context.readBuffer);
  NewListing out{.context = context, .old = old, .names = listing.names, .waiting = waiting};
  out.pending.reserve(kWriteBufferSize + kReadBufferSize);
  ListingLineReader text(context, old);
  ListingLines lines{.context = context, .text = text};
  BytesAfterCtrlZ afterCtrlZ;
  rewrite(store, lines, out, afterCtrlZ);
  if (out.newFileWaiting) {
    closeText(context, old);
    return Annotated::NewFileWaiting;
  }
  listing.tabbedEntries = out.tabbedEntries;
  if (afterCtrlZ.holdsText()) {
    warnOfTextAfterCtrlZ(context, warnedOfTextAfterCtrlZ, listing, afterCtrlZ);
  }
  return finish(context, old, listing, out);
}

}  // namespace dtw
