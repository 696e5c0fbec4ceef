#include "listing/listing_walk.h"

#include <span>
#include <vector>

#include "failure/checked_operation.h"
#include "listing/listing_annotate_once.h"
#include "platform/status_words.h"

namespace dtw {
namespace {

// Whether the file at the listing's name is still the one it read.
bool stillAsRead(StageContext& context, const PendingListing& listing) {
  const std::string& name = listing.names.readName;
  IdentityResult now = context.files.identifyName(name);
  if (isNotThere(now.status)) return false;
  check(context.console, site::kListingIdentify, name, now.status);
  return sameFileUnchanged(now.identity, listing.readIdentity);
}

// Whether the listing may take its place now: the file at its name is the
// one read, or the one saved over it meanwhile was annotated anew, and
// stood still while it was.
bool readyToPlace(StageContext& context, CountStore& store, ListingWalk& walk,
                  PendingListing& listing) {
  if (stillAsRead(context, listing)) return true;
  PendingListing again;
  again.names = listing.names;
  again.record = listing.record;
  Annotated annotated = annotateOnce(context, store, again, nullptr, walk.warned.textAfterCtrlZ);
  if (annotated == Annotated::Changed) {
    flushTogether(context, std::span(&again.replacement.newName, 1), site::kListingFlush);
    if (stillAsRead(context, again)) {
      listing = std::move(again);
      return true;
    }
    warn(context.console,
         listing.names.shownName +
             " was saved again while it was annotated; it is left as saved, without counts");
    context.recorder->listingOutcome(listing.record, ListingOutcome::LeftAsSaved);
  } else {
    context.recorder->listingOutcome(listing.record, ListingOutcome::Unchanged);
  }
  // What was saved needs nothing, or is left as saved: the new listing
  // made from the old one is dropped.
  eraseNewName(context, listing.names.newName);
  return false;
}

}  // namespace

void commitListings(StageContext& context, CountStore& store, ListingWalk& walk) {
  std::vector<PendingListing>& listings = walk.waiting.listings;
  std::vector<std::string> names;
  for (const PendingListing& listing : listings) names.push_back(listing.replacement.newName);
  flushTogether(context, names, site::kListingFlush);
  names.clear();
  for (PendingListing& listing : listings) {
    // The check stands right before the rename, listing by listing.
    if (!readyToPlace(context, store, walk, listing)) continue;
    const std::string& shown = listing.names.shownName;
    if (listing.readIdentity.links > 1) {
      warn(context.console, shown + " had other hard links; it is a file of its own now, " +
                                "and they keep the listing as it was");
    }
    if (!putInPlaceUnlessHeld(context, listing.replacement)) {
      warn(context.console, shown +
                                " is held open by another program; it is left as it is tonight, " +
                                "without new counts");
      eraseNewName(context, listing.replacement.newName);
      context.recorder->listingOutcome(listing.record, ListingOutcome::NotOpened);
      continue;
    }
    context.recorder->listingOutcome(listing.record, ListingOutcome::Changed, listing.countLines);
    names.push_back(listing.names.readName);
  }
  flushTogether(context, names, site::kListingFlushFolders);
  listings.clear();
}

}  // namespace dtw
