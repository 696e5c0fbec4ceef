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
std::optional<Annotated> openToAnnotate(Platform& host, Console& console, SharedTextFile& old,
                                        PendingListing& listing, ListingBatch* waiting) {
  const std::string& name = listing.names.readName;
  listing.openFailure = openText(host, console, old);
  if (!listing.openFailure.ok()) return Annotated::Unopenable;
  IdentityResult identity = host.identifyFile(old.handle());
  check(console, site::kListingIdentify, name, identity.status);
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
  return std::nullopt;
}

// The rewrite done: the new listing, when it differs, written whole and
// closed before the listing read is.
Annotated finish(Platform& host, Console& console, SharedTextFile& old, PendingListing& listing,
                 NewListing& out) {
  if (out.same) {
    closeText(host, console, old);
    return Annotated::Same;
  }
  writePending(out);
  closeUnflushed(host, console, out.replacement);
  closeText(host, console, old);
  listing.replacement = std::move(out.replacement);
  listing.countLines = out.countLines;
  return Annotated::Changed;
}

}  // namespace

Annotated annotateOnce(Platform& host, StageContext& context, CountStore& store,
                       PendingListing& listing, ListingBatch* waiting,
                       std::vector<FileIdentity>& warnedOfTextAfterCtrlZ) {
  Console& console = context.console;
  SharedTextFile old(listing.names.readName);
  if (std::optional<Annotated> passed = openToAnnotate(host, console, old, listing, waiting)) {
    return *passed;
  }
  old.useReadBuffer(context.readBuffer);
  NewListing out{
      .host = host, .console = console, .old = old, .names = listing.names, .waiting = waiting};
  out.pending.reserve(kWriteBufferSize + kReadBufferSize);
  ListingLineReader text(host, console, old);
  ListingLines lines{.host = host, .console = console, .text = text};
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
  return finish(host, console, old, listing, out);
}

}  // namespace dtw
