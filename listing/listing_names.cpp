/*
 * Derives a listing's names from its folder, number and resolved name.
 */
#include "listing/listing_names.h"

#include "dos/dos_path.h"
#include "formats/listing_line.h"

namespace dtw {

ListingNames listingNames(std::string_view directory, int j, const ResolvedName& resolved) {
  // No separator is added, so directory must bring its own: "A/" and 3 give "A/DIR3".
  const std::string stem = std::string(directory) + "DIR" + std::to_string(j);
  ListingNames names;
  names.slotName = listingName(directory, j);
  names.readName = resolved.name;
  names.slotNewName = stem + ".NEW";
  if (resolved.isLink) {
    names.shownName = resolved.name;
    // The number stays the slot's, whatever the target is called.
    names.newName = dos::folderOf(resolved.name) + "DIR" + std::to_string(j) + ".NEW";
  } else {
    names.shownName = stem + ".TXT";
    names.newName = names.slotNewName;
  }
  return names;
}

}  // namespace dtw
