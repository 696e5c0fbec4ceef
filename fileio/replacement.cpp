/*
 * Carries a new file from creation to the moment it takes its target's name, with a Replacement
 * holding the names, the open handle and the caller's sites between calls. Writes need the handle
 * that beginReplacement sets. From there one path flushes, closes and replaces a single file,
 * while the other closes first and leaves flushing and renaming to separate calls over many files.
 * Host failures end in a stop at the caller's site, save for the few outcomes handled here.
 */
#include "fileio/replacement.h"

#include "failure/checked_operation.h"

namespace dtw {
namespace {

void closeNew(StageContext& context, Replacement& replacement) {
  check(context.console, replacement.sites->close, replacement.newName,
        context.files.closeFile(replacement.handle));
  replacement.handle = kNoHandle;
}

// The stop prints its operation, then a name. To mention both files, the target is moved into the
// operation: "replace" becomes "replace X.DAT by" and X.NEW follows as the name.
[[noreturn]] void stopAtReplace(Console& console, const Replacement& replacement,
                                const HostStatus& replaced) {
  const ReplacementSites& sites = *replacement.sites;
  const std::string& target =
      replacement.shownTarget.empty() ? replacement.targetName : replacement.shownTarget;
  if (sites.replaceNamesNewFile) {
    stopAt(console, sites.replace, std::string(sites.replace.operation) + " " + target + " by",
           replacement.newName, replaced);
  }
  stopAt(console, sites.replace, target, replaced);
}

}  // namespace

FileHandle createOwnFile(StageContext& context, const std::string& dosName,
                         const FailureSite& create) {
  // Creating first and erasing only on kFileExists leaves the usual case at one call. The second
  // attempt is the last: if the name is taken again, its status reaches the check below and stops
  // the run.
  OpenResult created = context.files.createNewFile(dosName);
  if (created.status.code == dos::kFileExists) {
    // One already gone needs nothing more.
    HostStatus erased = context.files.eraseEntry(dosName);
    if (erased.code != dos::kFileNotFound) check(context.console, create, dosName, erased);
    created = context.files.createNewFile(dosName);
  }
  check(context.console, create, dosName, created.status);
  return created.handle;
}

Replacement beginReplacement(StageContext& context, std::string_view newName,
                             std::string_view targetName, const ReplacementSites& sites) {
  // Only the address of sites is kept, so the caller's object must outlive the replacement.
  Replacement replacement{std::string(newName), std::string(targetName), {}, kNoHandle, &sites};
  replacement.handle = createOwnFile(context, replacement.newName, sites.create);
  return replacement;
}

void writeReplacement(StageContext& context, Replacement& replacement,
                      std::span<const std::uint8_t> bytes) {
  check(context.console, replacement.sites->write, replacement.newName,
        context.files.writeFile(replacement.handle, bytes));
}

void commitReplacement(StageContext& context, Replacement& replacement) {
  const ReplacementSites& sites = *replacement.sites;
  // The flush goes through the open handle, so it has to come before closeNew, which resets it.
  check(context.console, sites.flush, replacement.newName,
        context.files.syncFile(replacement.handle));
  closeNew(context, replacement);
  HostStatus replaced = context.files.replaceFile(replacement.newName, replacement.targetName);
  if (!replaced.ok()) stopAtReplace(context.console, replacement, replaced);
}

void closeUnflushed(StageContext& context, Replacement& replacement) {
  closeNew(context, replacement);
}

void flushTogether(StageContext& context, std::span<const std::string> dosNames,
                   const FailureSite& site) {
  if (dosNames.empty()) return;
  SyncResult synced = context.files.syncTogether(dosNames);
  // synced.failed is an index into dosNames, which is how the stop can name the one file at fault.
  if (!synced.status.ok()) stopAt(context.console, site, dosNames[synced.failed], synced.status);
}

void putInPlace(StageContext& context, Replacement& replacement) {
  HostStatus replaced = context.files.renameOver(replacement.newName, replacement.targetName);
  if (!replaced.ok()) stopAtReplace(context.console, replacement, replaced);
}

bool putInPlaceUnlessHeld(StageContext& context, Replacement& replacement) {
  HostStatus replaced = context.files.renameOver(replacement.newName, replacement.targetName);
  // Tested before ok(), so that a held target returns to the caller instead of stopping the run.
  if (replaced.heldOpen) return false;
  if (!replaced.ok()) stopAtReplace(context.console, replacement, replaced);
  return true;
}

}  // namespace dtw
