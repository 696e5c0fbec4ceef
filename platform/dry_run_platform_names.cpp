/*
 * Creates, erases and moves names in the run's view alone, and answers what a name or handle
 * stands for. Lookups go through keyOf to entries_: an entry with a file is what the run keeps
 * there, one with a null file is erased, and no entry leaves the answer to the host. Erases and
 * moves ask the host's wouldAllow before an entry changes or blocks are freed, so a refusal leaves
 * the view as it was.
 */
#include <memory>
#include <string>

#include "platform/dry_run_platform.h"

namespace dtw {

// Where the run or the host has a file or a link at the name, nothing is
// made; where the run erased it, the name is free.
OpenResult DryRunPlatform::createNewFile(std::string_view dosName) {
  if (Entry* entry = entryAt(keyOf(dosName))) {
    if (entry->file) {
      return {kNoHandle, {dos::kFileExists, target().hostPathOf(dosName), "File exists", false}};
    }
    return createFile(dosName);
  }
  IdentityResult there = target().identifyEntry(dosName);
  if (there.status.ok() && (there.identity.regular || there.identity.link)) {
    return {kNoHandle, {dos::kFileExists, target().hostPathOf(dosName), "File exists", false}};
  }
  // A directory passes the test above and is refused by createFile, which also reports a missing
  // folder or drive.
  return createFile(dosName);
}

// A link the host has at the name is erased in the run's view alone.
HostStatus DryRunPlatform::eraseEntry(std::string_view dosName) {
  std::string key = keyOf(dosName);
  if (entryAt(key) == nullptr) {
    IdentityResult there = target().identifyEntry(dosName);
    if (there.status.ok() && there.identity.link) {
      HostStatus allowed = target().wouldAllow(FileChange::Erase, dosName);
      if (!allowed.ok()) return allowed;
      // Indexing makes the entry, and its null file hides the host's link from later lookups. No
      // blocks are freed, since the file the link leads to stays.
      entries_[key].file.reset();
      return {};
    }
  }
  return eraseFile(dosName);
}

HostStatus DryRunPlatform::eraseFile(std::string_view dosName) {
  std::string key = keyOf(dosName);
  if (Entry* entry = entryAt(key)) {
    if (!entry->file) return notThere(dosName);
    HostStatus allowed = target().wouldAllow(FileChange::Erase, dosName);
    if (!allowed.ok()) return allowed;
    space_.resize(entry->file->volume, entry->file->bytes.size(), 0, {});
    entry->file.reset();  // open handles keep reading it
    return {};
  }
  IdentityResult there = target().identifyName(dosName);
  if (!there.status.ok()) return there.status;
  if (!there.identity.regular) return directoryRefusal(dosName);
  HostStatus allowed = target().wouldAllow(FileChange::Erase, dosName);
  if (!allowed.ok()) return allowed;
  freeHostFile(dosName, there.identity);
  entries_[key].file.reset();
  return {};
}

// newName is the source and oldName the place it takes: moving DIR1.NEW over DIR1.TXT leaves the
// kept bytes under DIR1.TXT and DIR1.NEW erased.
HostStatus DryRunPlatform::moveOver(std::string_view newName, std::string_view oldName) {
  std::string from = keyOf(newName);
  std::string to = keyOf(oldName);
  std::shared_ptr<StoredFile> moved;
  if (Entry* entry = entryAt(from)) {
    if (!entry->file) return notThere(newName);
    moved = entry->file;
  } else {
    HostStatus copied = copyFromHost(newName, moved);
    if (!copied.ok()) return copied;
    moved->volume = space_.volumeOf(target(), newName);  // its bytes are there already
  }
  bool ownName = false;
  IdentityResult there;
  Entry* replaced = entryAt(to);
  if (replaced == nullptr) {
    there = target().identifyName(oldName);
    if (there.status.ok() && !there.identity.regular) {
      return directoryRefusal(oldName);
    }
    // Only a missing file leaves the place free to move into; other failures, such as a missing
    // folder, end the move.
    if (!there.status.ok() && there.status.code != dos::kFileNotFound) return there.status;
    ownName = !there.status.ok();
  }
  // Comes after the checks, so a missing source still fails, and before the changes, since the
  // last step would erase the file just put in place.
  if (from == to) return {};
  HostStatus allowed = target().wouldAllow(FileChange::MoveOver, newName, oldName);
  if (!allowed.ok()) return allowed;
  // The file moved over is gone, and its blocks with it.
  if (replaced != nullptr && replaced->file) {
    // The size must be read before the entry is overwritten below. An entry already erased frees
    // nothing, as its blocks went back at the erase.
    space_.resize(replaced->file->volume, replaced->file->bytes.size(), 0, {});
  } else if (replaced == nullptr && there.status.ok()) {
    freeHostFile(oldName, there.identity);
  }
  if (ownName) entries_[to].ownName = true;
  entries_[to].file = std::move(moved);
  // The source's entry stays, marked erased; were it removed, a host file at that name would show
  // again.
  entries_[from].file.reset();
  return {};
}

void DryRunPlatform::freeHostFile(std::string_view dosName, const FileIdentity& identity) {
  // A file with another name keeps its blocks.
  if (identity.links == 1) space_.resize(space_.volumeOf(target(), dosName), identity.size, 0, {});
}

HostStatus DryRunPlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  return moveOver(newName, oldName);
}

HostStatus DryRunPlatform::renameOver(std::string_view newName, std::string_view oldName) {
  return moveOver(newName, oldName);
}

// Kept changes live in memory, so there is nothing to make durable and the sync succeeds without
// asking the host.
HostStatus DryRunPlatform::syncDirectoryOf(std::string_view) {
  return {};
}

SyncResult DryRunPlatform::syncTogether(std::span<const std::string>) {
  return {};
}

IdentityResult DryRunPlatform::identifyFile(FileHandle file) {
  Handle* open = handle(file);
  if (open == nullptr) return {{}, {dos::kFileNotOpen, {}, "not an open file", false}};
  if (open->below != kNoHandle) return target().identifyFile(open->below);
  // Works even after the name was erased, since the handle holds the file itself.
  return {open->file->identity, {}};
}

IdentityResult DryRunPlatform::identifyName(std::string_view dosName) {
  std::string key = keyOf(dosName);
  if (Entry* entry = entryAt(key)) {
    if (!entry->file) return {{}, notThere(dosName)};
    return {entry->file->identity, {}};
  }
  return target().identifyName(dosName);
}

IdentityResult DryRunPlatform::identifyEntry(std::string_view dosName) {
  // A name with an entry is never a link in the run's view, so identifyName answers for it,
  // including that it was erased.
  if (entryAt(keyOf(dosName)) != nullptr) return identifyName(dosName);
  return target().identifyEntry(dosName);
}

ResolvedName DryRunPlatform::resolveLinks(std::string_view dosName) {
  // A name the run wrote to or erased is its file now, whatever stood there.
  if (entryAt(keyOf(dosName)) != nullptr) return {std::string(dosName), false, {}};
  return target().resolveLinks(dosName);
}

}  // namespace dtw
