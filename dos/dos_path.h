// A DOS name taken apart the way DOS takes it, before any host looks at it:
// the drive, whether it starts at a root, and its folders and file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dtw::dos {

struct DosPath {
  // Why a name names no file: a NUL byte in it (a damaged file gave it;
  // cutting the name there could name another file, which would then be
  // rewritten), or a ".." that climbs above the root of its drive. Either
  // is error 3, path not found.
  enum class Fault { None, Nul, AboveDriveRoot };
  Fault fault = Fault::None;
  char drive = 0;       // "X:" as the upper-case letter, else 0
  bool rooted = false;  // a separator right after the drive, or first in the name
  // The components, in order, with "." and empty ones dropped and each ".."
  // taken back from the component before it. A ".." with nothing of the
  // name left to take back stays at the front, for the caller to apply to
  // the folder the name is relative to; on a drive there is none (the
  // drive's root is all of the drive), and the name has the fault instead.
  std::vector<std::string_view> components;
  bool ok() const { return fault == Fault::None; }
};

inline bool isDosSeparator(char c) {
  return c == '\\' || c == '/';
}

// The folder part of a name, up to and with its last separator ("\" or
// "/"), so that a file name appended to it names a file beside the first;
// empty for a name without a separator. Host paths the platform gives back
// (a link's target) take it too: they use the same two separators.
inline std::string folderOf(std::string_view name) {
  std::size_t last = name.find_last_of("/\\");
  return last == std::string_view::npos ? std::string() : std::string(name.substr(0, last + 1));
}

// "\" and "/" both separate components. The views point into dosName.
DosPath splitDosPath(std::string_view dosName);

}  // namespace dtw::dos
