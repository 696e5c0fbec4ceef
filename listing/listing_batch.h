// The set of listings of a walk waiting to take their old ones' place, and
// the DIR<j>.NEW files they are written to: what stands at such a name,
// which waiting listing a file is, and the leftovers of an earlier stop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fileio/replacement.h"
#include "fileio/run_recorder.h"
#include "fileio/stage_context.h"
#include "listing/listing_names.h"
#include "platform/platform.h"

namespace dtw {

// A listing being annotated, and once rewritten, waiting to take its old
// one's place.
struct PendingListing {
  ListingNames names;
  Replacement replacement;    // names.newName, written whole and closed
  FileIdentity readIdentity;  // the file read, as it was when it was read
  // The host file at names.newName, asked once another listing's name is
  // found to stand for a file.
  std::optional<FileIdentity> newFileIdentity;
  CountLineChanges countLines;              // what the rewrite did to the count lines
  int tabbedEntries = 0;                    // its entry lines whose name runs on past a tab
  HostStatus openFailure;                   // why the listing could not be read, when it could not
  ListingRecord record = kNoListingRecord;  // the listing the walk met, as recorded
};

// The listings of a walk rewritten so far, to be made durable together.
struct ListingBatch {
  std::vector<PendingListing> listings;
};

bool sameHostFile(const FileIdentity& a, const FileIdentity& b);

// What stands at a DIR<j>.NEW's name itself, a link not followed; nothing
// when no entry does.
std::optional<FileIdentity> entryAt(StageContext& context, const std::string& newName);

// Removes what stands at the name of a DIR<j>.NEW; one already gone needs
// nothing more.
void eraseNewName(StageContext& context, const std::string& newName);

// Makes the DIR<j>.NEW newName only where nothing stands: a leftover of an
// earlier stop there, a file or a link, is removed first (a link itself,
// never what it leads to), and a listing waiting in batch (when given) is
// never written over: nothing is made then.
std::optional<FileHandle> createNewListing(StageContext& context, ListingBatch* batch,
                                           const std::string& newName);

// Whether the listing read is one waiting in the batch. A file of one name
// has one folder; one with several may have another name here, beside
// which it is rewritten on its own, and is the one waiting only when its
// DIR<j>.NEW is.
bool samePending(StageContext& context, PendingListing& pending, const PendingListing& listing);

// A DIR<j>.NEW an earlier stop left is removed, a file or a link (the link
// itself); a directory of that name is no leftover and stays (a listing
// that changes then stops the run at its create), and neither is a listing
// waiting in the batch.
void removeLeftover(StageContext& context, ListingBatch& batch, const std::string& newName);

}  // namespace dtw
