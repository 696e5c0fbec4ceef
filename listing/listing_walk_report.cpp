/*
 * Tells the recorder why a listing was passed over and puts the walk's warnings on the console.
 * The warnings share one WalkWarnings: a cause's key is inserted first and the warning made only
 * if the key was new, so the same object must serve the whole walk. Broken links, files that would
 * not open and missing folders share hostPaths, so a path named for one is not named again for
 * another. The warning of spellings takes two calls, spellingsToWarnOf and, once the annotation is
 * over, warnOfSpellings, with the host path handed from one to the other.
 */
#include "listing/listing_walk_report.h"

#include "dos/ascii_case.h"
#include "dos/dos_path.h"
#include "failure/checked_operation.h"
#include "platform/status_words.h"
#include "sharedtext/text_reader.h"

namespace dtw {
namespace {

// Why a listing was not read: the platform's drive mapping names the
// variable a drive lacks in its words.
ListingOutcome passedOverBecause(HostFiles& files, const std::string& name,
                                 const HostStatus& status) {
  // Tested before the code, so a special file is recorded as one whatever DOS code came with it.
  if (status.specialFile) return ListingOutcome::NotRegularFile;
  if (status.code == dos::kFileNotFound) return ListingOutcome::Missing;
  if (status.code == dos::kPathNotFound) {
    return status.unmappedDrive != 0 ? ListingOutcome::DriveNotMapped
                                     : ListingOutcome::FolderMissing;
  }
  // The other codes do not tell what stands at the name, so the host is asked: a directory there
  // is NotRegularFile, while a regular file, or a name that cannot be identified either, is
  // NotOpened.
  IdentityResult there = files.identifyName(name);
  if (there.status.ok() && !there.identity.regular) return ListingOutcome::NotRegularFile;
  return ListingOutcome::NotOpened;
}

bool endsInSeparator(std::string_view directory) {
  return !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
}

}  // namespace

void warnOfBrokenLink(Console& console, WalkWarnings& warned, const std::string& slotName,
                      const HostStatus& link) {
  if (!warned.hostPaths.insert(link.hostPath).second) return;
  std::string shown = link.hostPath.empty() ? slotName : link.hostPath;
  warn(console, "the symbolic link " + shown + " cannot be followed" +
                    (link.hostText.empty() ? std::string() : ": " + link.hostText) +
                    "; the listing is passed over");
}

std::string spellingsToWarnOf(HostFiles& files, WalkWarnings& warned, const ResolvedName& resolved,
                              const std::string& slotName) {
  if (!resolved.otherSpellings) return {};
  std::string taken = files.hostPathOf(slotName);
  // The path is marked as warned of before the outcome is known, so a later call for the same host
  // file gets an empty string, on which warnOfSpellings says nothing.
  return warned.spellings.insert(taken).second ? taken : std::string();
}

void warnOfSpellings(Console& console, const std::string& slotName, const std::string& taken,
                     bool annotated) {
  if (taken.empty()) return;
  // The listing's own file name: a slot without its closing backslash
  // makes it UTILDIR1.TXT beside the folder meant.
  std::string fileName;
  for (char c : std::string_view(slotName).substr(dos::folderOf(slotName).size())) {
    fileName.push_back(dos::upperAscii(c));
  }
  std::string message = dos::folderOf(taken) + " holds more than one spelling of " + fileName;
  if (annotated) message += "; " + taken + " is the one annotated";
  warn(console, message);
}

void warnOfTabs(StageContext& context, WalkWarnings& warned, const PendingListing& listing) {
  if (listing.tabbedEntries == 0) return;
  // Compared by identity and not by name, so a file that two slots reach by different paths is
  // warned of once.
  for (const FileIdentity& file : warned.tabs) {
    if (sameHostFile(file, listing.readIdentity)) return;
  }
  warned.tabs.push_back(listing.readIdentity);
  std::string named =
      withHostPath(listing.names.shownName, context.files.hostPathOf(listing.names.readName));
  int lines = listing.tabbedEntries;
  warn(context.console, named + " has " + std::to_string(lines) +
                            (lines == 1 ? " entry line" : " entry lines") +
                            " with a tab before the first blank; a tab ends no file name, so " +
                            (lines == 1 ? "it shows" : "they show") + " no count");
}

void recordPassedOver(HostFiles& files, RunRecorder& recorder, ListingRecord record,
                      const std::string& name, const HostStatus& status) {
  // Why asks the host again: only for a listing a recorder keeps.
  if (record == kNoListingRecord) return;
  recorder.listingPassedOver(record, name, status, passedOverBecause(files, name, status));
}

void sayWhyUnopened(StageContext& context, WalkWarnings& warned, std::string_view directory,
                    const std::string& readName, const HostStatus& status) {
  if (status.specialFile) return;  // named by the open already
  // Something is there but would not open, which is worth a warning for each host path.
  if (!isNotThere(status)) {
    if (warned.hostPaths.insert(status.hostPath).second) {
      warn(context.console, cannotOpenText(readName, status) + "; the listing is passed over");
    }
    return;
  }
  if (status.unmappedDrive != 0) {
    if (warned.drives.insert(status.unmappedDrive).second) {
      warn(context.console, status.hostText + ": the listings on drive " + status.unmappedDrive +
                                ": (" + std::string(directory) + " among them) are passed over");
    }
    return;
  }
  // Kept even when no warning follows, so the folder lookups below run once for each spelling of a
  // folder.
  if (!warned.folders.insert(std::string(directory)).second) return;
  if (!endsInSeparator(directory)) {
    std::string meant = std::string(directory) + "\\";
    if (context.files.findDirectory(meant).ok()) {
      std::string looked = status.hostPath.empty() ? readName : status.hostPath;
      warn(context.console,
           "the listing folder " + std::string(directory) + " has no closing backslash, so " +
               looked + " was looked for and is not there; did the slot mean " + meant + "?");
      return;
    }
  }
  if (status.code != dos::kPathNotFound) return;
  HostStatus folder = context.files.findDirectory(directory);
  // Two spellings of one missing folder come to the same host path and are told once; a folder
  // that is found adds nothing to the set.
  if (folder.ok() || !warned.hostPaths.insert(folder.hostPath).second) return;
  std::string message = "the listing folder " + withHostPath(directory, folder.hostPath);
  message.append(" is not there");
  if (!folder.hostText.empty()) message.append(": ").append(folder.hostText);
  warn(context.console, message + "; its listings are passed over");
}

}  // namespace dtw
