#include "listing/listing_batch.h"

#include <algorithm>
#include <span>

#include "failure/checked_operation.h"
#include "listing/listing_annotate_once.h"
#include "listing/listing_walk_report.h"
#include "platform/status_words.h"

namespace dtw {
namespace {

// The host file of a waiting listing's DIR<j>.NEW, asked once; nothing
// when another program took it away (the flush before the renames stops
// the run there).
const std::optional<FileIdentity>& newFileOf(Platform& host, Console& console,
                                             PendingListing& pending) {
  if (!pending.newFile) pending.newFile = entryAt(host, console, pending.file.newName);
  return pending.newFile;
}

// Whether a file is the DIR<j>.NEW of a waiting listing: the same host
// file, however either name was spelled or reached.
bool isNewFileOf(Platform& host, Console& console, PendingListing& pending,
                 const FileIdentity& file) {
  if (!file.regular) return false;
  const std::optional<FileIdentity>& written = newFileOf(host, console, pending);
  return written && sameHostFile(*written, file);
}

bool waitingInBatch(Platform& host, Console& console, ListingBatch* batch,
                    const FileIdentity& file) {
  return batch != nullptr &&
         std::any_of(batch->listings.begin(), batch->listings.end(), [&](PendingListing& pending) {
           return isNewFileOf(host, console, pending, file);
         });
}

// Whether the file at the listing's name is still the one it read.
bool stillAsRead(Platform& host, Console& console, const PendingListing& listing) {
  IdentityResult now = host.identifyName(listing.readName);
  if (isNotThere(now.status)) return false;
  check(console, site::kListingIdentify, listing.readName, now.status);
  return sameFileUnchanged(now.identity, listing.read);
}

// Whether the listing may take its place now: the file at its name is the
// one read, or the one saved over it meanwhile was annotated anew, and
// stood still while it was.
bool readyToPlace(Platform& host, StageContext& context, CountStore& store, ListingBatch& batch,
                  PendingListing& listing) {
  Console& console = context.console;
  if (stillAsRead(host, console, listing)) return true;
  PendingListing again;
  again.readName = listing.readName;
  again.shownName = listing.shownName;
  again.file.newName = listing.file.newName;
  again.reportIndex = listing.reportIndex;
  Annotated annotated = annotateOnce(host, context, store, again, nullptr, batch.tailsWarned);
  if (annotated == Annotated::Changed) {
    flushTogether(host, console, std::span(&again.file.newName, 1), site::kListingFlush);
    if (stillAsRead(host, console, again)) {
      listing = std::move(again);
      return true;
    }
    warn(console,
         listing.shownName +
             " was saved again while it was annotated; it is left as saved, without counts");
    reportOutcome(console, listing.reportIndex, ListingOutcome::LeftAsSaved);
  } else {
    reportOutcome(console, listing.reportIndex, ListingOutcome::Unchanged);
  }
  // What was saved needs nothing, or is left as saved: the new listing
  // made from the old one is dropped.
  eraseNewName(host, console, listing.file.newName);
  return false;
}

}  // namespace

// Removes what stands at the name of a DIR<j>.NEW; one already gone needs
// nothing more.
void eraseNewName(Platform& host, Console& console, const std::string& newName) {
  HostStatus erased = host.eraseEntry(newName);
  if (erased.code == dos::kFileNotFound) return;
  check(console, site::kListingErase, newName, erased);
}

bool sameHostFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// What stands at a DIR<j>.NEW's name itself, a link not followed; nothing
// when no entry does.
std::optional<FileIdentity> entryAt(Platform& host, Console& console, const std::string& newName) {
  IdentityResult found = host.identifyEntry(newName);
  if (isNotThere(found.status)) {
    return std::nullopt;
  }
  check(console, site::kListingIdentify, newName, found.status);
  return found.identity;
}

std::optional<FileHandle> createNewListing(Platform& host, Console& console, ListingBatch* batch,
                                           const std::string& newName) {
  OpenResult created = host.createNewFile(newName);
  if (created.status.code == dos::kFileExists) {
    std::optional<FileIdentity> there = entryAt(host, console, newName);
    if (there && waitingInBatch(host, console, batch, *there)) return std::nullopt;
    eraseNewName(host, console, newName);
    created = host.createNewFile(newName);
  }
  check(console, site::kListingCreate, newName, created.status);
  return created.handle;
}

bool samePending(Platform& host, Console& console, PendingListing& pending,
                 const PendingListing& listing) {
  if (!sameHostFile(pending.read, listing.read)) return false;
  if (pending.read.links <= 1) return true;
  std::optional<FileIdentity> there = entryAt(host, console, listing.file.newName);
  return there && isNewFileOf(host, console, pending, *there);
}

void removeLeftover(Platform& host, Console& console, ListingBatch& batch,
                    const std::string& newName) {
  std::optional<FileIdentity> there = entryAt(host, console, newName);
  if (!there || (!there->regular && !there->link)) return;
  if (waitingInBatch(host, console, &batch, *there)) return;
  eraseNewName(host, console, newName);
}

void commitListings(Platform& host, StageContext& context, CountStore& store, ListingBatch& batch) {
  Console& console = context.console;
  std::vector<std::string> names;
  for (const PendingListing& listing : batch.listings) names.push_back(listing.file.newName);
  flushTogether(host, console, names, site::kListingFlush);
  names.clear();
  for (PendingListing& listing : batch.listings) {
    // The check stands right before the rename, listing by listing.
    if (!readyToPlace(host, context, store, batch, listing)) continue;
    if (listing.read.links > 1) {
      warn(console, listing.shownName + " had other hard links; it is a file of its own now, " +
                        "and they keep the listing as it was");
    }
    if (!putInPlaceUnlessHeld(host, console, listing.file)) {
      warn(console, listing.shownName +
                        " is held open by another program; it is left as it is tonight, " +
                        "without new counts");
      eraseNewName(host, console, listing.file.newName);
      reportOutcome(console, listing.reportIndex, ListingOutcome::NotOpened);
      continue;
    }
    reportOutcome(console, listing.reportIndex, ListingOutcome::Changed, listing.countLines);
    names.push_back(listing.readName);
  }
  flushTogether(host, console, names, site::kListingFlushFolders);
  batch.listings.clear();
}

}  // namespace dtw
