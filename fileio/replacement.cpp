/*
 * Replaces a file by writing a new one under another name and renaming it over the target, which
 * keeps its old contents until then. A Replacement carries the names, the handle and the failure
 * sites from beginReplacement through the writes to one of two endings. commitReplacement flushes,
 * closes and renames a single file; closeUnflushed, flushTogether and putInPlace or
 * putInPlaceUnlessHeld, in that order, let several files share one flush.
 */
#include "fileio/replacement.h"

#include "failure/checked_operation.h"

namespace dtw {
namespace {

void closeNew(Platform& host, Console& console, Replacement& replacement) {
  check(console, replacement.sites->close, replacement.newName, host.closeFile(replacement.handle));
  replacement.handle = kNoHandle;
}

// shownTarget, when set, changes only the message; the rename itself goes to targetName.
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

// Creates the file only if the name is free. One that exists is taken for a leftover, erased and
// tried once more; if the name is taken again by then, the run stops.
FileHandle createOwnFile(Platform& host, Console& console, const std::string& dosName,
                         const FailureSite& create) {
  OpenResult created = host.createNewFile(dosName);
  if (created.status.code == dos::kFileExists) {
    // One already gone needs nothing more.
    HostStatus erased = host.eraseEntry(dosName);
    if (erased.code != dos::kFileNotFound) check(console, create, dosName, erased);
    created = host.createNewFile(dosName);
  }
  check(console, create, dosName, created.status);
  return created.handle;
}

Replacement beginReplacement(Platform& host, Console& console, std::string_view newName,
                             std::string_view targetName, const ReplacementSites& sites) {
  // Only the address of sites is kept, so the caller's object must outlive the Replacement.
  Replacement replacement{std::string(newName), std::string(targetName), {}, kNoHandle, &sites};
  replacement.handle = createOwnFile(host, console, replacement.newName, sites.create);
  return replacement;
}

void writeReplacement(Platform& host, Console& console, Replacement& replacement,
                      std::span<const std::uint8_t> bytes) {
  check(console, replacement.sites->write, replacement.newName,
        host.writeFile(replacement.handle, bytes));
}

void commitReplacement(Platform& host, Console& console, Replacement& replacement) {
  const ReplacementSites& sites = *replacement.sites;
  // The flush needs the open handle, so it comes before the close, and the rename comes last so
  // that it never exposes unflushed contents.
  check(console, sites.flush, replacement.newName, host.syncFile(replacement.handle));
  closeNew(host, console, replacement);
  HostStatus replaced = host.replaceFile(replacement.newName, replacement.targetName);
  if (!replaced.ok()) stopAtReplace(console, replacement, replaced);
}

void closeUnflushed(Platform& host, Console& console, Replacement& replacement) {
  closeNew(host, console, replacement);
}

void flushTogether(Platform& host, Console& console, std::span<const std::string> dosNames,
                   const FailureSite& site) {
  if (dosNames.empty()) return;
  SyncResult synced = host.syncTogether(dosNames);
  // synced.failed is the index of the name that failed, so the message names that file.
  if (!synced.status.ok()) stopAt(console, site, dosNames[synced.failed], synced.status);
}

void putInPlace(Platform& host, Console& console, Replacement& replacement) {
  HostStatus replaced = host.renameOver(replacement.newName, replacement.targetName);
  if (!replaced.ok()) stopAtReplace(console, replacement, replaced);
}

bool putInPlaceUnlessHeld(Platform& host, Console& console, Replacement& replacement) {
  HostStatus replaced = host.renameOver(replacement.newName, replacement.targetName);
  // Tested before the general check, because a held target is a failed status too. The caller gets
  // false and decides what becomes of the new file; nothing is retried or erased here.
  if (replaced.heldOpen) return false;
  if (!replaced.ok()) stopAtReplace(console, replacement, replaced);
  return true;
}

}  // namespace dtw
