/*
 * Writes a file's new contents under a second name and then moves that file over the target, so
 * the target keeps its old bytes until the last step. One file goes through beginReplacement,
 * writeReplacement and commitReplacement. The other functions split the commit, so that several
 * files can be closed, flushed by name in one call and then renamed one by one. Failures are
 * reported at the caller's sites.
 */
#include "context/replacement.h"

#include "context/checked_operation.h"

namespace dtw {
namespace {

void closeNew(Console& console, Replacement& replacement) {
  check(console, replacement.sites->close, replacement.newName,
        console.host->closeFile(replacement.handle));
  replacement.handle = kNoHandle;
}

// With replaceNamesNewFile set, the target moves into the operation text and the new file becomes
// the name, which reads "cannot replace X.DAT by X.NEW".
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

Replacement beginReplacement(Console& console, std::string_view newName,
                             std::string_view targetName, const ReplacementSites& sites) {
  // Only a pointer to sites is kept, so the caller's sites must outlive the replacement.
  Replacement replacement{std::string(newName), std::string(targetName), {}, kNoHandle, &sites};
  OpenResult created = console.host->createFile(replacement.newName);
  check(console, sites.create, replacement.newName, created.status);
  replacement.handle = created.handle;
  return replacement;
}

void writeReplacement(Console& console, Replacement& replacement,
                      std::span<const std::uint8_t> bytes) {
  check(console, replacement.sites->write, replacement.newName,
        console.host->writeFile(replacement.handle, bytes));
}

void commitReplacement(Console& console, Replacement& replacement) {
  Platform& host = *console.host;
  const ReplacementSites& sites = *replacement.sites;
  // Synced before the replace, so that the target's name never comes to stand for bytes still
  // waiting to be written.
  check(console, sites.flush, replacement.newName, host.syncFile(replacement.handle));
  closeNew(console, replacement);
  HostStatus replaced = host.replaceFile(replacement.newName, replacement.targetName);
  if (!replaced.ok()) stopAtReplace(console, replacement, replaced);
}

// Leaves the bytes unsynced; flushTogether takes names, not handles, and so can still flush the
// file after this.
void closeUnflushed(Console& console, Replacement& replacement) {
  closeNew(console, replacement);
}

void flushTogether(Console& console, std::span<const std::string> dosNames,
                   const FailureSite& site) {
  if (dosNames.empty()) return;
  SyncResult synced = console.host->syncTogether(dosNames);
  // The failed index is used only on failure, to name the one file at fault.
  if (!synced.status.ok()) stopAt(console, site, dosNames[synced.failed], synced.status);
}

void putInPlace(Console& console, Replacement& replacement) {
  HostStatus replaced = console.host->renameOver(replacement.newName, replacement.targetName);
  if (!replaced.ok()) stopAtReplace(console, replacement, replaced);
}

bool putInPlaceUnlessHeld(Console& console, Replacement& replacement) {
  HostStatus replaced = console.host->renameOver(replacement.newName, replacement.targetName);
  // Tested before ok(), because a target held open is an answer for the caller here and must not
  // stop the run.
  if (replaced.heldOpen) return false;
  if (!replaced.ok()) stopAtReplace(console, replacement, replaced);
  return true;
}

}  // namespace dtw
