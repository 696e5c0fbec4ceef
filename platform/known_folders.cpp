/*
 * Splits and joins host paths as plain strings, and keeps per-folder records in step with what the
 * run does, without touching the disk itself. A listing begins with startListing, is filled
 * through noteSpelling and is then read through listed and knownSpelling. The note functions split
 * a path into folder and leaf and update that folder's spellings and made, two records that change
 * independently.
 */
#include "platform/known_folders.h"

#include <algorithm>

#include "dos/ascii_case.h"

namespace dtw {

std::string upperCaseOf(std::string_view text) {
  std::string spelled;
  for (char c : text) spelled.push_back(dos::upperAscii(c));
  return spelled;
}

std::string lowerCaseOf(std::string_view text) {
  std::string spelled;
  for (char c : text) spelled.push_back(dos::lowerAscii(c));
  return spelled;
}

// An empty dir adds no slash, so "" and "A" give "A", and "/" and "A" give "/A".
std::string join(const std::string& dir, std::string_view component) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(component);
  return path;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string_view leafOf(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is the leaf. The view points into path
  // and must not outlive it.
  return std::string_view(path).substr(path.find_last_of('/') + 1);
}

void noteSpelling(KnownFolder& folder, std::string_view spelled) {
  std::vector<std::string>& spellings = folder.spellings[upperCaseOf(spelled)];
  // Inserting at the lower bound keeps the list sorted and free of duplicates.
  auto at = std::lower_bound(spellings.begin(), spellings.end(), spelled);
  if (at == spellings.end() || *at != spelled) spellings.emplace(at, spelled);
}

const std::string* knownSpelling(const KnownFolder& folder, std::string_view component) {
  auto entry = folder.spellings.find(upperCaseOf(component));
  if (entry == folder.spellings.end()) return nullptr;
  for (const std::string& spelled : entry->second) {
    if (spelled == component) return &spelled;
  }
  // With DIR1.TXT and DIR1.txt held, dir1.txt gets DIR1.TXT, as 'T' sorts before 't'. front()
  // needs a non-empty list, which noteRemoved preserves.
  return &entry->second.front();
}

const KnownFolder* KnownFolders::listed(const std::string& dir) const {
  auto here = folders.find(dir);
  return here != folders.end() && here->second.listed ? &here->second : nullptr;
}

KnownFolder& KnownFolders::startListing(const std::string& dir) {
  KnownFolder& folder = folders[dir];
  // Only the spellings go; made and device outlive a new listing.
  folder.spellings.clear();
  folder.listed = true;
  return folder;
}

void KnownFolders::forgetListing(const std::string& dir) {
  auto here = folders.find(dir);
  if (here == folders.end()) return;
  here->second.spellings.clear();
  here->second.listed = false;
}

void KnownFolders::noteCreated(const std::string& path, const std::optional<CreatedAs>& as) {
  std::string dir = parentOf(path);
  auto here = folders.find(dir);
  if (here == folders.end()) {
    if (!as) return;
    here = folders.emplace(dir, KnownFolder{}).first;
  }
  KnownFolder& folder = here->second;
  // Adding to an unlisted folder would leave a partial listing.
  if (folder.listed) noteSpelling(folder, leafOf(path));
  if (as) folder.made[std::string(leafOf(path))] = *as;
}

void KnownFolders::noteRemoved(const std::string& path) {
  auto here = folders.find(parentOf(path));
  if (here == folders.end()) return;
  KnownFolder& folder = here->second;
  std::string_view spelled = leafOf(path);
  // Done before the listed check, since made is also kept for unlisted folders.
  folder.made.erase(std::string(spelled));
  if (!folder.listed) return;
  auto entry = folder.spellings.find(upperCaseOf(spelled));
  if (entry == folder.spellings.end()) return;
  std::erase(entry->second, spelled);
  // An empty list left here would break knownSpelling's front().
  if (entry->second.empty()) folder.spellings.erase(entry);
}

void KnownFolders::noteRenamed(const std::string& from, const std::string& to) {
  // Removal goes first, so that a rename onto the same path keeps its spelling.
  noteRemoved(from);
  noteCreated(to);
  // What stands at to now has the mode of the file it replaced.
  forgetMade(to);
}

void KnownFolders::forgetMade(const std::string& path) {
  auto here = folders.find(parentOf(path));
  if (here != folders.end()) here->second.made.erase(std::string(leafOf(path)));
}

const CreatedAs* KnownFolders::madeAs(const std::string& path) const {
  auto here = folders.find(parentOf(path));
  if (here == folders.end()) return nullptr;
  auto made = here->second.made.find(std::string(leafOf(path)));
  return made == here->second.made.end() ? nullptr : &made->second;
}

}  // namespace dtw
