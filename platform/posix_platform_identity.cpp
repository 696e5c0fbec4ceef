// What stands at a name: a file's identity, a link's target, the other
// spellings of its name in its folder, a folder.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix_platform.h"

namespace dtw {

namespace {

FileIdentity identityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modifiedNanos = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                           static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  identity.links = static_cast<std::uint64_t>(info.st_nlink);
  identity.regular = S_ISREG(info.st_mode);
  return identity;
}

}  // namespace

IdentityResult PosixPlatform::identifyFile(FileHandle file) {
  OpenFile* open = fileAt(file);
  if (open != nullptr && open->openedAsValid) {
    open->openedAsValid = false;
    return {identityOf(open->openedAs), {}};
  }
  struct stat info;
  if (::fstat(file, &info) != 0) return {{}, failure(errno, pathOf(file))};
  return {identityOf(info), {}};
}

// What stands at dosName: with followLinks the file a link leads to, else
// the entry itself, a link marked as such. A name the cache trusted and
// that is gone is looked up once more. The entry itself is asked for what
// stood in the folder before the run (a leftover of an earlier one): a
// folder read lists that, and a name it does not list costs no call.
IdentityResult PosixPlatform::identifyAt(std::string_view dosName, bool followLinks) {
  HostName name = resolve(dosName, followLinks ? Lookup::TrustKnown : Lookup::TrustListed);
  if (name.code != dos::kOk) return {{}, unmapped(name, dosName)};
  if (name.notListed) return {{}, {dos::kFileNotFound, name.path, std::strerror(ENOENT)}};
  if (name.missing) return {{}, failure(ENOENT, name.path)};
  struct stat info;
  auto statAt = [&](const std::string& path) {
    return followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  };
  if (statAt(name.path) != 0) {
    if (errno != ENOENT || !name.unchecked) return {{}, failure(errno, name.path)};
    name = resolve(dosName);
    if (name.missing) return {{}, failure(ENOENT, name.path)};
    if (statAt(name.path) != 0) return {{}, failure(errno, name.path)};
  }
  IdentityResult identified{identityOf(info), {}};
  if (!followLinks) identified.identity.link = S_ISLNK(info.st_mode);
  return identified;
}

IdentityResult PosixPlatform::identifyName(std::string_view dosName) {
  return identifyAt(dosName, /*followLinks=*/true);
}

IdentityResult PosixPlatform::identifyEntry(std::string_view dosName) {
  return identifyAt(dosName, /*followLinks=*/false);
}

// Any two names of a folder that are equal but for ASCII case are two
// spellings (Dir1.txt beside DIR1.TXT as much as dir1.txt): the folder is
// read whole once, and what it lists is taken as it stands. A folder that
// lists no spelling of the name at all could not be read: there the
// spellings DOS programs and host tools give names are looked for, the
// name's upper-case and lower-case ones. One that is the very file found
// (a file system whose names ignore case) is no second spelling.
bool PosixPlatform::otherSpellingsOf(const std::string& path, const struct stat& info) {
  std::string folder = parentOf(path);
  std::string spelled(leafOf(path));
  const KnownFolder* here = known_.listed(folder);
  if (here == nullptr) here = &readFolder(known_, folder);
  auto entry = here->spellings.find(upperCaseOf(spelled));
  if (entry != here->spellings.end()) return entry->second.size() > 1;
  for (const std::string& other : {upperCaseOf(spelled), lowerCaseOf(spelled)}) {
    if (other == spelled) continue;
    struct stat found;
    if (::lstat(join(folder, other).c_str(), &found) == 0 &&
        (found.st_dev != info.st_dev || found.st_ino != info.st_ino)) {
      return true;
    }
  }
  return false;
}

// The name's folder is read whole in any case, for its other spellings:
// read first, where its path is there as the run knows it, it gives the
// name's spelling, and one lstat of that says what stands there.
ResolvedName PosixPlatform::resolveLinks(std::string_view dosName) {
  ResolvedName resolved{std::string(dosName), false, {}};
  HostName name = resolve(dosName, Lookup::TrustKnown);
  if (name.code != dos::kOk || name.missing) return resolved;
  if (std::string folder = parentOf(name.path);
      known_.listed(folder) == nullptr && readFolderIfThere(known_, folder)) {
    name = resolve(dosName, Lookup::TrustKnown);
    if (name.code != dos::kOk || name.missing) return resolved;
  }
  struct stat info;
  int looked = ::lstat(name.path.c_str(), &info);
  if (looked != 0 && errno == ENOENT && name.unchecked) {
    // Not there as the run knows it: looked for case-blind, the path just
    // tried not asked about again.
    std::string tried = name.path;
    name = resolve(dosName, Lookup::Check, tried);
    if (name.code != dos::kOk || name.missing) return resolved;
    looked = ::lstat(name.path.c_str(), &info);
  }
  if (looked != 0) return resolved;
  resolved.otherSpellings = otherSpellingsOf(name.path, info);
  if (!S_ISLNK(info.st_mode)) return resolved;
  char* target = ::realpath(name.path.c_str(), nullptr);
  if (target == nullptr) {
    resolved.status = failure(errno, name.path);
    return resolved;
  }
  resolved.name = target;
  resolved.isLink = true;
  std::free(target);
  return resolved;
}

std::string PosixPlatform::hostPathOf(std::string_view dosName) {
  return resolve(dosName).path;
}

HostStatus PosixPlatform::findDirectory(std::string_view dosName) {
  HostName name = resolve(dosName);
  if (name.code != dos::kOk) return unmapped(name, dosName);
  struct stat info;
  if (::stat(name.path.c_str(), &info) != 0) {
    int error = errno;
    return {dos::kPathNotFound, name.path, std::strerror(error)};
  }
  if (!S_ISDIR(info.st_mode)) return {dos::kPathNotFound, name.path, std::strerror(ENOTDIR)};
  return {};
}

}  // namespace dtw
