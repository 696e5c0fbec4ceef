// DOS names on a POSIX host: each component of a name found in its
// spelling on disk, case-blind as DOS names are, with what the run has
// learned of each folder (known_folders.h) sparing the host's look.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dos/dos_codes.h"
#include "platform/known_folders.h"

namespace dtw {

// A DOS name resolved on the host. code is 0, or the DOS code that an open
// of this name must fail with (a drive with no mapping, a NUL in the name, a
// ".." above a drive's root), and why is the host text that says which.
struct HostName {
  std::string path;
  int code = dos::kOk;
  std::string why;
  // path is what the run knew of the name, not looked for on the host (see
  // Lookup::TrustKnown): an operation that finds nothing there resolves the
  // name again with Lookup::Check.
  bool unchecked = false;
  // The host has just found nothing at path, in any spelling looked for.
  bool missing = false;
  // Missing on the word of a read of its folder (Lookup::TrustListed),
  // which lists no spelling of it: the host was not asked.
  bool notListed = false;
  // With code 3 for a drive with no mapping: the drive's letter.
  char unmappedDrive = 0;
};

// How a name whose every folder on the way is known, or taken as spelled,
// is confirmed: Check asks the host whether path is there (and looks for
// the name case-blind when it is not); TrustKnown leaves that to the
// operation made on path, which is as sure and costs no call of its own.
// TrustListed is TrustKnown that also takes a folder read at its word for
// what it does not list: a name it lists in no spelling is missing, with
// no look, for the callers that ask only what stood there when the folder
// was read (what an earlier run left), or that make a file only where
// nothing stands at all.
enum class Lookup { Check, TrustKnown, TrustListed };

// Reads the host folder dir whole into known, as its listed spellings; a
// folder that cannot be read is listed as empty.
const KnownFolder& readFolder(KnownFolders& known, const std::string& dir);
// The same, where the folder can be read; otherwise nothing is noted, and
// false.
bool readFolderIfThere(KnownFolders& known, const std::string& dir);

// Maps a DOS name onto a host path (dos_path.h takes it apart). "X:" is
// drive X, mapped by the variable DOSDRIVE_X; a leading separator is a host
// absolute path; anything else is relative to currentDir (empty: the
// process's current directory). A ".." the name cannot take back is left
// in the path for the host to follow, except on a drive. Each component is
// found case-insensitively when its exact spelling is absent (several
// matches: the byte-wise smallest); one that matches nothing keeps its own
// spelling, which is the name a create makes.
// driveRoot gives the host directory of a drive letter (upper case), or the
// empty text for a drive with no mapping.
// foundMissing: a host path just found missing by an lstat, not asked again.
HostName resolveDosName(std::string_view dosName, const std::string& currentDir,
                        const std::function<std::string(char letter)>& driveRoot,
                        KnownFolders& known, Lookup lookup = Lookup::Check,
                        const std::string& foundMissing = {});

}  // namespace dtw
