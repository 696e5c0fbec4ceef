/*
 * Sorts out what stands at a DIR<j>.NEW name before a listing is written there: a file that a
 * waiting listing was written to is kept, while a leftover is erased. Files are matched by host
 * identity, not by spelling, and the identity of a waiting listing's own new file is remembered in
 * its PendingListing. A missing entry is an ordinary answer here; other statuses go to check.
 */
#include "listing/listing_batch.h"

#include <algorithm>

#include "failure/checked_operation.h"
#include "platform/status_words.h"

namespace dtw {
namespace {

// The host file of a waiting listing's DIR<j>.NEW, asked once; nothing
// when another program took it away (the flush before the renames stops
// the run there).
const std::optional<FileIdentity>& newFileOf(StageContext& context, PendingListing& pending) {
  // An absent file leaves the optional empty, so the next call asks the host again.
  if (!pending.newFileIdentity) {
    pending.newFileIdentity = entryAt(context, pending.replacement.newName);
  }
  return pending.newFileIdentity;
}

// Whether a file is the DIR<j>.NEW of a waiting listing: the same host
// file, however either name was spelled or reached.
bool isNewFileOf(StageContext& context, PendingListing& pending, const FileIdentity& file) {
  if (!file.regular) return false;
  const std::optional<FileIdentity>& written = newFileOf(context, pending);
  return written && sameHostFile(*written, file);
}

bool waitingInBatch(StageContext& context, ListingBatch* batch, const FileIdentity& file) {
  return batch != nullptr &&
         std::any_of(batch->listings.begin(), batch->listings.end(),
                     [&](PendingListing& pending) { return isNewFileOf(context, pending, file); });
}

}  // namespace

void eraseNewName(StageContext& context, const std::string& newName) {
  HostStatus erased = context.files.eraseEntry(newName);
  if (erased.code == dos::kFileNotFound) return;
  check(context.console, site::kListingErase, newName, erased);
}

bool sameHostFile(const FileIdentity& a, const FileIdentity& b) {
  // Inode numbers are unique only within one device, so both must match.
  return a.device == b.device && a.inode == b.inode;
}

std::optional<FileIdentity> entryAt(StageContext& context, const std::string& newName) {
  IdentityResult found = context.files.identifyEntry(newName);
  if (isNotThere(found.status)) {
    return std::nullopt;
  }
  check(context.console, site::kListingIdentify, newName, found.status);
  return found.identity;
}

std::optional<FileHandle> createNewListing(StageContext& context, ListingBatch* batch,
                                           const std::string& newName) {
  OpenResult created = context.files.createNewFile(newName);
  // The create itself tests the name, so an identity is asked for only when something stands
  // there.
  if (created.status.code == dos::kFileExists) {
    std::optional<FileIdentity> there = entryAt(context, newName);
    // Nothing returned means the name is taken by a waiting listing; change() then sets
    // newFileWaiting and writes nothing.
    if (there && waitingInBatch(context, batch, *there)) return std::nullopt;
    eraseNewName(context, newName);
    // Tried once more only: an entry that appears again after the erase reaches check as a
    // failure.
    created = context.files.createNewFile(newName);
  }
  check(context.console, site::kListingCreate, newName, created.status);
  return created.handle;
}

bool samePending(StageContext& context, PendingListing& pending, const PendingListing& listing) {
  if (!sameHostFile(pending.readIdentity, listing.readIdentity)) return false;
  if (pending.readIdentity.links <= 1) return true;
  std::optional<FileIdentity> there = entryAt(context, listing.names.newName);
  return there && isNewFileOf(context, pending, *there);
}

void removeLeftover(StageContext& context, ListingBatch& batch, const std::string& newName) {
  std::optional<FileIdentity> there = entryAt(context, newName);
  if (!there || (!there->regular && !there->link)) return;
  // This must come before the erase, which would otherwise destroy a rewritten listing not yet
  // renamed into place.
  if (waitingInBatch(context, &batch, *there)) return;
  eraseNewName(context, newName);
}

}  // namespace dtw
