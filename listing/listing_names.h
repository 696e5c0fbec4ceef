// Every name a listing goes by in one annotation: the DIR<j>.txt the slot
// names, the file read once links are followed, how messages name it, and
// the DIR<j>.NEW files beside each.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dtw {

struct ListingNames {
  // <folder>DIR<j>.txt of the slot's listing folder (listingName): the name
  // the nodes open, the screen shows and the dry run reports.
  std::string slotName;
  // The file read and replaced: slotName as the host resolved it, one
  // spelling of several taken; for a symbolic link, the file it leads to.
  std::string readName;
  // How messages name the listing: <folder>DIR<j>.TXT, or a link's target.
  std::string shownName;
  // The new listing's DIR<j>.NEW, beside the file read (for a link, beside
  // the file it leads to, so that the rename stays in one folder).
  std::string newName;
  // <folder>DIR<j>.NEW beside slotName: where an earlier run may have left
  // a link's new listing.
  std::string slotNewName;
};

// The names of listing j of directory, whose slotName resolved as resolved.
ListingNames listingNames(std::string_view directory, int j, const ResolvedName& resolved);

}  // namespace dtw
