// The listings of a walk waiting to take their old ones' place, and the
// DIR<j>.NEW files they are written to: what stands at such a name, which
// waiting listing a file is, the leftovers of an earlier stop, and the
// commit that puts the batch in place.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fileio/replacement.h"
#include "fileio/stage_context.h"
#include "platform/platform.h"
#include "store/count_store.h"

namespace dtw {

// A rewritten listing waiting to take its old one's place.
struct PendingListing {
  Replacement file;       // DIR<j>.NEW, written whole and closed
  std::string readName;   // the file read: the listing, or the file its link leads to
  std::string shownName;  // how messages name it
  FileIdentity read;      // the file as it was read
  // The host file of DIR<j>.NEW, once another listing's name is found to
  // stand for a file.
  std::optional<FileIdentity> newFile;
  CountLineChanges countLines;              // what the rewrite did to the count lines
  int tabbedEntries = 0;                    // its entry lines whose name runs on past a tab
  HostStatus unopened;                      // why the listing could not be read, when it could not
  ListingRecord record = kNoListingRecord;  // the listing the walk met, as recorded
};

// What a walk has warned of: each cause once, however many of the walk's
// listings share it.
struct WalkWarnings {
  std::set<char> drives;            // drives with no mapping
  std::set<std::string> folders;    // listing folders looked at, as the slots spell them
  std::set<std::string> hostPaths;  // host files and folders named in a warning
  std::set<std::string> spellings;  // host files warned of as one of several spellings
};

// The listings of a walk rewritten so far, to be made durable together.
struct ListingBatch {
  std::vector<PendingListing> listings;
  WalkWarnings warned;
  // The listing files warned of for text after a Ctrl-Z, for the whole walk.
  std::vector<FileIdentity> tailsWarned;
  // And those warned of for entry lines with a tab in their name.
  std::vector<FileIdentity> tabsWarned;
  // The name on the screen's listing row once a listing is passed over:
  // the last one the walk read, or none.
  std::string lastRead;
};

bool sameHostFile(const FileIdentity& a, const FileIdentity& b);

// What stands at a DIR<j>.NEW's name itself, a link not followed; nothing
// when no entry does.
std::optional<FileIdentity> entryAt(Platform& host, Console& console, const std::string& newName);

// Removes what stands at the name of a DIR<j>.NEW; one already gone needs
// nothing more.
void eraseNewName(Platform& host, Console& console, const std::string& newName);

// Makes the DIR<j>.NEW newName only where nothing stands: a leftover of an
// earlier stop there, a file or a link, is removed first (a link itself,
// never what it leads to), and a listing waiting in batch (when given) is
// never written over: nothing is made then.
std::optional<FileHandle> createNewListing(Platform& host, Console& console, ListingBatch* batch,
                                           const std::string& newName);

// Whether the listing read is one waiting in the batch. A file of one name
// has one folder; one with several may have another name here, beside
// which it is rewritten on its own, and is the one waiting only when its
// DIR<j>.NEW is.
bool samePending(Platform& host, Console& console, PendingListing& pending,
                 const PendingListing& listing);

// A DIR<j>.NEW an earlier stop left is removed, a file or a link (the link
// itself); a directory of that name is no leftover and stays (a listing
// that changes then stops the run at its create), and neither is a listing
// waiting in the batch.
void removeLeftover(Platform& host, Console& console, ListingBatch& batch,
                    const std::string& newName);

// Puts the batch's listings in place: all are made durable at once, then
// each takes its old one's place in one step, so that a listing is always
// whole, old or new, and finally the folders are made durable at once.
// Right before each rename the file at the listing's name must still be
// the one read (same file, size and time); a listing saved anew meanwhile
// is annotated once more from what was saved, and when it changes again
// during that, it is left as saved, with a warning. A listing that had
// other hard links becomes a file of its own, with a warning. One that
// another program holds open is left as it is, with a warning, and its
// DIR<j>.NEW removed. A failure stops the run and leaves the DIR<j>.NEW
// files not yet renamed behind.
void commitListings(Platform& host, StageContext& context, CountStore& store, ListingBatch& batch);

}  // namespace dtw
