// Rewrites the file listings of the board so that under every entry whose
// file was downloaded stands a count line " [DL: n]" with the store's count.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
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
  CountLineChanges countLines;             // what the rewrite did to the count lines
  HostStatus unopened;                     // why the listing could not be read, when it could not
  std::size_t reportIndex = kNotReported;  // its entry in a dry run's report
  static constexpr std::size_t kNotReported = ~std::size_t{0};
};

// What a walk has warned of: each cause once, however many of the walk's
// listings share it.
struct WalkWarnings {
  std::set<char> drives;            // drives with no mapping
  std::set<std::string> folders;    // listing folders looked at, as the slots spell them
  std::set<std::string> hostPaths;  // host files and folders named in a warning
};

// The listings of a walk rewritten so far, to be made durable together.
struct ListingBatch {
  std::vector<PendingListing> listings;
  WalkWarnings warned;
  // The listing files warned of for text after a Ctrl-Z, for the whole walk.
  std::vector<FileIdentity> tailsWarned;
};

// The listing j of a slot whose listing folder is directory (ending in a
// backslash): directory + "DIR<j>.txt".
std::string listingName(std::string_view directory, int j);

// Annotates listingName(directory, j). In a dry run, what becomes of it is
// recorded in the report's last listing, which the caller adds. A listing
// that is not there is passed over; so is one that cannot be opened, with
// a warning once per cause that tells the sysop what is wrong: a drive with
// no mapping, a folder that is not there (or one a slot path without its
// closing backslash misses), a listing the host refuses to open, a symbolic
// link that cannot be followed, a folder that holds two spellings of the
// listing's name. The text before the first Ctrl-Z is annotated; the bytes
// from that Ctrl-Z to the end are carried over after it as they stand, and
// when they hold more than Ctrl-Z padding and a SAUCE record, a warning
// names the Ctrl-Z's offset. A listing that would come out byte for byte
// the same is left untouched, its time included, and nothing is made for
// it; a DIR<j>.NEW an earlier stop left beside it is removed. Otherwise the
// new listing is written whole to DIR<j>.NEW, beside the file read (for a
// symbolic link, beside the file it leads to), and waits in the batch for
// commitListings; when that DIR<j>.NEW is one a listing waiting in the
// batch holds, the batch is put in place first.
void annotateListing(Platform& host, StageContext& context, CountStore& store,
                     std::string_view directory, int j, ListingBatch& batch);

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
