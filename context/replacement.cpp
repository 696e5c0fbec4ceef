#include "context/replacement.h"

#include "context/checked_operation.h"

namespace dtw {
namespace {

void closeNew(Console& console, Replacement& replacement) {
  check(console, replacement.sites->close, replacement.newName,
        console.host->closeFile(replacement.handle));
  replacement.handle = kNoHandle;
}

}  // namespace

Replacement beginReplacement(Console& console, std::string_view newName,
                             std::string_view targetName, const ReplacementSites& sites) {
  Replacement replacement{std::string(newName), std::string(targetName), kNoHandle, &sites};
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

void commitReplacement(Console& console, Replacement& replacement,
                       const std::function<void()>& beforeReplace) {
  Platform& host = *console.host;
  const ReplacementSites& sites = *replacement.sites;
  check(console, sites.flush, replacement.newName, host.syncFile(replacement.handle));
  closeNew(console, replacement);
  if (beforeReplace) beforeReplace();
  HostStatus replaced = host.replaceFile(replacement.newName, replacement.targetName);
  if (replaced.ok()) return;
  if (sites.replaceNamesNewFile) {
    stopAt(console, sites.replace,
           std::string(sites.replace.operation) + " " + replacement.targetName + " by",
           replacement.newName, replaced);
  }
  stopAt(console, sites.replace, replacement.targetName, replaced);
}

void discardReplacement(Console& console, Replacement& replacement,
                        const std::function<void()>& beforeErase) {
  closeNew(console, replacement);
  if (beforeErase) beforeErase();
  check(console, replacement.sites->erase, replacement.newName,
        console.host->eraseFile(replacement.newName));
}

}  // namespace dtw
