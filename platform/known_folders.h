// What a run has learned of each host folder it touched, in one place: the
// spellings of its entries, the files the run made in it, the file system
// it lies on. The platform lives as long as the run, and so does this.
//
// Invariants:
// - A folder's spellings are those of a whole read of it (listed), kept
//   true since as the run created, renamed and erased files through the
//   platform; a folder not listed says nothing of its entries.
// - Others (the nodes, the sysop) may change a folder meanwhile: an entry
//   it lists that has gone shows when its path is tried, and then the
//   folder is read again (forgetListing); a name it does not list is
//   looked for again on the disk in its own, its upper-case and its
//   lower-case spelling before it is taken as absent, except by a look
//   that asks only what stood there before the run (what an earlier run
//   left) or makes a file only where nothing stands at all: those take
//   the listing at its word (posix_names.h, Lookup::TrustListed).
// - made holds what the create of a file the run made gave it, from its
//   create until the run renames or erases that file: it is the file's
//   mode and owner as long as only the run changes them.
// - device, once asked, is the file system the folder lies on for the rest
//   of the run; owner, once asked, its owner and group.
// Folders are kept by host path, one spelling each: no trailing separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dtw {

// The permissions and owner a file got from the run's create of it.
struct CreatedAs {
  std::uint32_t mode = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// A folder's owner and group, which a run as root gives what it makes there.
struct FolderOwner {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

struct KnownFolder {
  bool listed = false;
  // Each spelling of the folder's entries, by the entry's upper-case
  // spelling; the spellings in byte order, so that the first is the one
  // taken whatever order the host lists the folder in.
  std::unordered_map<std::string, std::vector<std::string>> spellings;
  std::unordered_map<std::string, CreatedAs> made;  // by the entry's spelling
  std::optional<std::uint64_t> device;
  std::optional<FolderOwner> owner;
};

struct KnownFolders {
  std::unordered_map<std::string, KnownFolder> folders;  // by host path

  // The folder at a host path, made empty when the run knew nothing of it.
  KnownFolder& at(const std::string& dir) { return folders[dir]; }
  // The folder at a host path when it has been listed, else null.
  const KnownFolder* listed(const std::string& dir) const;
  // A whole read of the folder starts: what was listed is forgotten.
  KnownFolder& startListing(const std::string& dir);
  void forgetListing(const std::string& dir);

  // The run made the file at path (created it, or renamed a file there);
  // as: what its create gave it, when the run created it.
  void noteCreated(const std::string& path, const std::optional<CreatedAs>& as = std::nullopt);
  // The file at path is gone: erased, or renamed away.
  void noteRemoved(const std::string& path);
  void noteRenamed(const std::string& from, const std::string& to);
  // The run no longer knows what the file at path was given.
  void forgetMade(const std::string& path);
  // What the run's create gave the file at path, while it is the one made.
  const CreatedAs* madeAs(const std::string& path) const;
};

// One spelling of an entry, noted in a folder's spellings.
void noteSpelling(KnownFolder& folder, std::string_view spelled);
// The spelling a listed folder gives component: its own when the folder
// holds it, else the byte-wise smallest of its others; null when none.
const std::string* knownSpelling(const KnownFolder& folder, std::string_view component);

std::string upperCaseOf(std::string_view text);
std::string lowerCaseOf(std::string_view text);
// A host path's folder ("." for a bare name, "/" for one in the root) and
// the entry's own name.
std::string parentOf(const std::string& path);
std::string_view leafOf(const std::string& path);
std::string join(const std::string& dir, std::string_view component);

}  // namespace dtw
