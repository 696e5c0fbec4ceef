#include "listing/listing_annotator.h"

#include <optional>
#include <string>

#include "dos/ascii_case.h"
#include "dos/dos_path.h"
#include "failure/checked_operation.h"
#include "listing/listing_annotate_once.h"
#include "listing/listing_walk_report.h"
#include "screen/screen_layout.h"

namespace dtw {

namespace {

void showListingName(Console& console, const std::string& name) {
  gotoXY(console, kStatusColumn, kListingNameRow);
  writeText(console, std::string(kListingNameWidth, ' '));
  gotoXY(console, kStatusColumn, kListingNameRow);
  writeText(console, name);
}

}  // namespace

void annotateListing(Platform& host, StageContext& context, CountStore& store,
                     std::string_view directory, int j, ListingBatch& batch, ListingRecord record) {
  Console& console = context.console;
  RunRecorder& recorder = *context.recorder;
  std::string stem = std::string(directory) + "DIR" + std::to_string(j);
  std::string readName = listingName(directory, j);

  showListingName(console, readName);
  gotoXY(console, kStatusColumn, kListingRow);
  writeText(console, "Updating DIR-FILES [|]");
  // A listing passed over was never being updated: the screen goes back to
  // the last one read, so that the run's last screen does not name it.
  // The cursor stays where the listing left it: what the run writes next
  // follows on from there.
  auto passedOver = [&] {
    if (batch.lastRead == readName) return;
    const int column = console.screen.column;
    const int row = console.screen.row;
    showListingName(console, batch.lastRead);
    gotoXY(console, column, row);
  };

  // The name is resolved once: the file read is the file replaced, even
  // in a folder that holds DIR1.txt and DIR1.TXT both. A symbolic link
  // stays a link: the file it leads to is rewritten, beside itself.
  ResolvedName resolved = host.resolveLinks(readName);
  if (!resolved.status.ok()) {
    // A link that leads nowhere, or round in a loop.
    const HostStatus& link = resolved.status;
    if (batch.warned.hostPaths.insert(link.hostPath).second) {
      std::string shown = link.hostPath.empty() ? readName : link.hostPath;
      warn(console, "the symbolic link " + shown + " cannot be followed" +
                        (link.hostText.empty() ? std::string() : ": " + link.hostText) +
                        "; the listing is passed over");
    }
    recordPassedOver(host, recorder, record, readName, resolved.status);
    passedOver();
    return;
  }
  // A folder with two spellings of the listing's name: the nodes see one of
  // them, and not necessarily the one taken. Said once the annotation's
  // outcome is known, naming the one annotated when it was.
  std::string spellingsTaken;
  if (resolved.otherSpellings) {
    std::string taken = host.hostPathOf(readName);
    if (batch.warned.spellings.insert(taken).second) spellingsTaken = taken;
  }
  auto warnSpellings = [&](bool annotated) {
    if (spellingsTaken.empty()) return;
    // The listing's own file name: a slot without its closing backslash
    // makes it UTILDIR1.TXT beside the folder meant.
    std::string fileName;
    for (char c : std::string_view(readName).substr(dos::folderOf(readName).size())) {
      fileName.push_back(dos::upperAscii(c));
    }
    std::string message =
        dos::folderOf(spellingsTaken) + " holds more than one spelling of " + fileName;
    if (annotated) message += "; " + spellingsTaken + " is the one annotated";
    warn(console, message);
  };
  PendingListing listing;
  listing.readName = resolved.name;
  if (resolved.isLink) {
    listing.shownName = resolved.name;
    listing.file.newName = dos::folderOf(resolved.name) + "DIR" + std::to_string(j) + ".NEW";
  } else {
    listing.shownName = stem + ".TXT";
    listing.file.newName = stem + ".NEW";
  }
  // Where an earlier run left a link's DIR<j>.NEW, beside the link.
  if (resolved.isLink) removeLeftover(host, console, batch, stem + ".NEW");
  recorder.listingRead(record, listing.readName);
  Annotated annotated = annotateOnce(host, context, store, listing, &batch, batch.tailsWarned);
  if (annotated == Annotated::NewFileWaiting) {
    // Two listings never share one DIR<j>.NEW: the one waiting there, the
    // same host file however its name was reached, is put in place with
    // the batch first, and this listing is annotated from what it is then.
    commitListings(host, context, store, batch);
    annotated = annotateOnce(host, context, store, listing, &batch, batch.tailsWarned);
  }
  if (annotated != Annotated::Unopenable && annotated != Annotated::AlreadyPending) {
    batch.lastRead = readName;
  }
  warnSpellings(annotated != Annotated::Unopenable);
  warnOfTabs(host, console, batch.tabsWarned, listing);
  switch (annotated) {
    case Annotated::Unopenable:
      if (!listing.read.regular) {
        listing.unopened.specialFile = true;  // a plain file is all a listing can be
      }
      if (!listing.unopened.ok()) {
        sayWhyUnopened(host, console, batch.warned, directory, readName, listing.unopened);
      }
      recordPassedOver(host, recorder, record, listing.readName, listing.unopened);
      passedOver();
      return;
    case Annotated::AlreadyPending:
      recorder.listingOutcome(record, ListingOutcome::SameFileAsEarlier);
      passedOver();
      return;
    case Annotated::NewFileWaiting:  // not again: the batch is empty now
      return;
    case Annotated::Same:
      recorder.listingOutcome(record, ListingOutcome::Unchanged);
      // Nothing to replace: the old listing keeps its bytes and its time.
      removeLeftover(host, console, batch, listing.file.newName);
      return;
    case Annotated::Changed:
      // Its outcome is the commit's; until then it is a change waiting.
      listing.record = record;
      recorder.listingOutcome(record, ListingOutcome::WouldChange, listing.countLines);
      batch.listings.push_back(std::move(listing));
      return;
  }
}

}  // namespace dtw
