#include "listing/listing_batch.h"

#include <algorithm>

#include "failure/checked_operation.h"
#include "platform/status_words.h"

namespace dtw {
namespace {

// The host file of a waiting listing's DIR<j>.NEW, asked once; nothing
// when another program took it away (the flush before the renames stops
// the run there).
const std::optional<FileIdentity>& newFileOf(Platform& host, Console& console,
                                             PendingListing& pending) {
  if (!pending.newFileIdentity) {
    pending.newFileIdentity = entryAt(host, console, pending.replacement.newName);
  }
  return pending.newFileIdentity;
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

}  // namespace

void eraseNewName(Platform& host, Console& console, const std::string& newName) {
  HostStatus erased = host.eraseEntry(newName);
  if (erased.code == dos::kFileNotFound) return;
  check(console, site::kListingErase, newName, erased);
}

bool sameHostFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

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
  if (!sameHostFile(pending.readIdentity, listing.readIdentity)) return false;
  if (pending.readIdentity.links <= 1) return true;
  std::optional<FileIdentity> there = entryAt(host, console, listing.names.newName);
  return there && isNewFileOf(host, console, pending, *there);
}

void removeLeftover(Platform& host, Console& console, ListingBatch& batch,
                    const std::string& newName) {
  std::optional<FileIdentity> there = entryAt(host, console, newName);
  if (!there || (!there->regular && !there->link)) return;
  if (waitingInBatch(host, console, &batch, *there)) return;
  eraseNewName(host, console, newName);
}

}  // namespace dtw
