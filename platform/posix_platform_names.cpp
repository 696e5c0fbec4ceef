#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "dos/dos_path.h"
#include "platform/posix_names.h"

namespace dtw {
namespace {

// A path is taken as it is spelled when it is there, or when the host
// cannot say (a file on the way, a folder that may not be searched): the
// open then fails with the host's own reason.
bool takenAsSpelled(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace

bool readFolderIfThere(KnownFolders& known, const std::string& dir) {
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return false;
  KnownFolder& folder = known.startListing(dir);
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") noteSpelling(folder, name);
  }
  closedir(listing);
  return true;
}

// A folder that cannot be read is taken as empty: what the run makes in it
// is noted as usual, anything else is looked for on the disk.
const KnownFolder& readFolder(KnownFolders& known, const std::string& dir) {
  if (!readFolderIfThere(known, dir)) return known.startListing(dir);
  return *known.listed(dir);
}

namespace {

// The on-disk spelling of one component in the host folder dir, or empty
// when dir holds none. triedMissing is a host path already found missing.
// Of all spellings of a name the upper-case one is the byte-wise smallest:
// when it is there, it is the one a folder read would give.
std::string spellingIn(KnownFolders& known, const std::string& dir, std::string_view component,
                       const std::string& triedMissing) {
  std::string upperCase = upperCaseOf(component);
  if (const KnownFolder* listed = known.listed(dir)) {
    if (const std::string* spelled = knownSpelling(*listed, component)) {
      std::string path = join(dir, *spelled);
      if (path != triedMissing && takenAsSpelled(path)) return *spelled;
      // Gone since the folder was read: read it again.
      known.forgetListing(dir);
    } else {
      // Not there when the folder was read, nor made by the run since; a
      // node or the sysop may have made it meanwhile, in the spellings DOS
      // programs and host tools give names. A create must not add a second
      // spelling beside it.
      std::string spellings[] = {std::string(component), upperCase, lowerCaseOf(component)};
      for (std::size_t i = 0; i < std::size(spellings); ++i) {
        if (std::find(spellings, spellings + i, spellings[i]) != spellings + i) continue;
        std::string path = join(dir, spellings[i]);
        if (path != triedMissing && takenAsSpelled(path)) {
          noteSpelling(known.at(dir), spellings[i]);
          return spellings[i];
        }
      }
      return {};
    }
  }
  std::string exact = join(dir, component);
  if (exact != triedMissing && takenAsSpelled(exact)) return std::string(component);
  if (upperCase != component && takenAsSpelled(join(dir, upperCase))) return upperCase;
  const std::string* spelled = knownSpelling(readFolder(known, dir), component);
  return spelled == nullptr ? std::string() : *spelled;
}

// How far what the run knows already takes a name, without asking the
// host: the spelling of each component whose folder has been read, the
// others as spelled. Most names are then right at once (DW-FILE.DAT, a
// log, a listing in a folder spelled otherwise).
struct KnownPart {
  std::string path;      // components[0, next) below the root
  std::size_t next = 0;  // the first component not taken
  bool absent = false;   // a folder read lists no spelling of components[next]
};

KnownPart spellKnown(KnownFolders& known, const std::string& root,
                     const std::vector<std::string_view>& components) {
  KnownPart part{root};
  for (; part.next < components.size(); ++part.next) {
    std::string_view component = components[part.next];
    const KnownFolder* here = component == ".." ? nullptr : known.listed(part.path);
    const std::string* spelled = nullptr;
    if (here != nullptr) {
      spelled = knownSpelling(*here, component);
      if (spelled == nullptr) {
        part.absent = true;
        break;
      }
    }
    part.path = join(part.path, spelled != nullptr ? std::string_view(*spelled) : component);
  }
  return part;
}

// components[next] and those after it, below path, each in its spelling on
// disk.
std::string spellOnDisk(KnownFolders& known, std::string path, std::size_t next,
                        const std::vector<std::string_view>& components,
                        const std::string& triedMissing, HostName& name) {
  for (; next < components.size(); ++next) {
    std::string_view component = components[next];
    std::string spelled = component == ".." ? std::string(component)
                                            : spellingIn(known, path, component, triedMissing);
    if (spelled.empty()) {
      // Every spelling looked for is missing, its own among them.
      name.missing = next + 1 == components.size();
      // Nothing is below a folder that is not there: the rest keeps its
      // spelling, which is what a create makes.
      for (; next < components.size(); ++next) path = join(path, components[next]);
      break;
    }
    path = join(path, spelled);
  }
  return path;
}

// The host path of components below root, each in its on-disk spelling.
std::string spell(KnownFolders& known, const std::string& root,
                  const std::vector<std::string_view>& components, Lookup lookup,
                  const std::string& foundMissing, HostName& name) {
  KnownPart part = spellKnown(known, root, components);
  std::string path = std::move(part.path);
  std::size_t next = part.next;
  std::string triedMissing;
  if (part.absent && lookup == Lookup::TrustListed) {
    name.missing = next + 1 == components.size();
    name.notListed = name.missing;
    for (; next < components.size(); ++next) path = join(path, components[next]);
    return path;
  }
  if (!part.absent) {
    if (components.empty()) return path;
    if (lookup != Lookup::Check) {
      name.unchecked = true;
      return path;
    }
    if (path != foundMissing && takenAsSpelled(path)) return path;
    // Missing as spelled: the folders on the way usually are there (a
    // listing read as ".txt" that is ".TXT", a file about to be made), and
    // then only the last component is looked for.
    triedMissing = path;
    std::string parent = components.size() == 1 ? root : parentOf(path);
    struct stat info;
    if (components.size() == 1 || lstat(parent.c_str(), &info) == 0) {
      path = std::move(parent);
      next = components.size() - 1;
    } else {
      path = root;
      next = 0;
    }
  }
  return spellOnDisk(known, std::move(path), next, components, triedMissing, name);
}

}  // namespace

HostName resolveDosName(std::string_view dosName, const std::string& currentDir,
                        const std::function<std::string(char letter)>& driveRoot,
                        KnownFolders& known, Lookup lookup, const std::string& foundMissing) {
  dos::DosPath split = dos::splitDosPath(dosName);
  if (split.fault == dos::DosPath::Fault::Nul) {
    return {{}, dos::kPathNotFound, "a NUL byte in the name"};
  }
  std::string root;
  if (split.drive != 0) {
    root = driveRoot(split.drive);
    if (root.empty()) {
      HostName unmapped{
          {}, dos::kPathNotFound, std::string("DOSDRIVE_") + split.drive + " is not set"};
      unmapped.unmappedDrive = split.drive;
      return unmapped;
    }
    // One spelling of each folder, so that what the run learns of it is
    // found again: DOSDRIVE_C=/srv/bbs/ is /srv/bbs.
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  } else {
    root = split.rooted ? "/" : currentDir;
  }
  if (split.fault == dos::DosPath::Fault::AboveDriveRoot) {
    return {{},
            dos::kPathNotFound,
            std::string("a \"..\" above the root of drive ") + split.drive + ":"};
  }
  HostName name;
  name.path = spell(known, root, split.components, lookup, foundMissing, name);
  if (name.path.empty()) name.path.push_back('.');
  return name;
}

}  // namespace dtw
