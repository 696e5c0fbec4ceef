#include "listing/listing_annotator.h"

#include <string>
#include <vector>

#include "formats/listing_line.h"
#include "listing/listing_annotate_once.h"
#include "screen/screen_layout.h"

namespace dtw {
namespace {

void showListingName(Console& console, const std::string& name) {
  gotoXY(console, kStatusColumn, kListingNameRow);
  writeText(console, std::string(kListingNameWidth, ' '));
  gotoXY(console, kStatusColumn, kListingNameRow);
  writeText(console, name);
}

void showUpdating(Console& console, const std::string& slotName) {
  showListingName(console, slotName);
  gotoXY(console, kStatusColumn, kListingRow);
  writeText(console, "Updating DIR-FILES [|]");
}

// A listing passed over was never being updated: the screen goes back to
// the last one read, so that the run's last screen does not name it. The
// cursor stays where the listing left it: what the run writes next follows
// on from there.
void showPassedOver(Console& console, const ListingWalk& walk, const std::string& slotName) {
  if (walk.lastRead == slotName) return;
  const int column = console.screen().column;
  const int row = console.screen().row;
  showListingName(console, walk.lastRead);
  gotoXY(console, column, row);
}

// Annotates the listing; when its DIR<j>.NEW is one a listing waiting in
// the batch holds (the same host file however its name was reached), the
// batch is put in place first and the listing annotated from what it is
// then: two listings never share one DIR<j>.NEW.
Annotated annotateIntoOwnNewFile(StageContext& context, CountStore& store, ListingWalk& walk,
                                 PendingListing& listing) {
  std::vector<FileIdentity>& warned = walk.warned.textAfterCtrlZ;
  Annotated annotated = annotateOnce(context, store, listing, &walk.waiting, warned);
  if (annotated != Annotated::NewFileWaiting) return annotated;
  commitListings(context, store, walk);
  return annotateOnce(context, store, listing, &walk.waiting, warned);
}

// What becomes of the listing once annotated: passed over, already waiting,
// the same as it was, or waiting in the batch to be put in place.
void settle(StageContext& context, RunRecorder& recorder, ListingWalk& walk,
            PendingListing& listing, Annotated annotated, ListingRecord record,
            std::string_view directory) {
  const std::string& slotName = listing.names.slotName;
  switch (annotated) {
    case Annotated::Unopenable:
      if (!listing.readIdentity.regular) {
        listing.openFailure.specialFile = true;  // a plain file is all a listing can be
      }
      if (!listing.openFailure.ok()) {
        sayWhyUnopened(context, walk.warned, directory, slotName, listing.openFailure);
      }
      recordPassedOver(context.files, recorder, record, listing.names.readName,
                       listing.openFailure);
      showPassedOver(context.console, walk, slotName);
      return;
    case Annotated::AlreadyPending:
      recorder.listingOutcome(record, ListingOutcome::SameFileAsEarlier);
      showPassedOver(context.console, walk, slotName);
      return;
    case Annotated::NewFileWaiting:  // not again: the batch is empty now
      return;
    case Annotated::Same:
      recorder.listingOutcome(record, ListingOutcome::Unchanged);
      // Nothing to replace: the old listing keeps its bytes and its time.
      removeLeftover(context, walk.waiting, listing.names.newName);
      return;
    case Annotated::Changed:
      // Its outcome is the commit's; until then it is a change waiting.
      listing.record = record;
      recorder.listingOutcome(record, ListingOutcome::WouldChange, listing.countLines);
      walk.waiting.listings.push_back(std::move(listing));
      return;
  }
}

}  // namespace

void annotateListing(StageContext& context, CountStore& store, std::string_view directory, int j,
                     ListingWalk& walk, ListingRecord record) {
  RunRecorder& recorder = *context.recorder;
  const std::string slotName = listingName(directory, j);
  showUpdating(context.console, slotName);
  // The name is resolved once: the file read is the file replaced, even
  // in a folder that holds DIR1.txt and DIR1.TXT both. A symbolic link
  // stays a link: the file it leads to is rewritten, beside itself.
  ResolvedName resolved = context.files.resolveLinks(slotName);
  if (!resolved.status.ok()) {
    warnOfBrokenLink(context.console, walk.warned, slotName, resolved.status);
    recordPassedOver(context.files, recorder, record, slotName, resolved.status);
    showPassedOver(context.console, walk, slotName);
    return;
  }
  const std::string spellingsTaken =
      spellingsToWarnOf(context.files, walk.warned, resolved, slotName);
  PendingListing listing;
  listing.names = listingNames(directory, j, resolved);
  // Where an earlier run left a link's DIR<j>.NEW, beside the link.
  if (resolved.isLink) removeLeftover(context, walk.waiting, listing.names.slotNewName);
  recorder.listingRead(record, listing.names.readName);
  Annotated annotated = annotateIntoOwnNewFile(context, store, walk, listing);
  if (annotated != Annotated::Unopenable && annotated != Annotated::AlreadyPending) {
    walk.lastRead = slotName;
  }
  warnOfSpellings(context.console, slotName, spellingsTaken, annotated != Annotated::Unopenable);
  warnOfTabs(context, walk.warned, listing);
  settle(context, recorder, walk, listing, annotated, record, directory);
}

}  // namespace dtw
