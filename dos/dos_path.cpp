/*
 * Takes off the drive letter, then walks the rest once, using the component list as a stack that
 * ".." pops.
 */
#include "dos/dos_path.h"

#include "dos/ascii_case.h"

namespace dtw::dos {

namespace {

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

DosPath splitDosPath(std::string_view dosName) {
  DosPath path;
  if (dosName.find('\0') != std::string_view::npos) {
    path.fault = DosPath::Fault::Nul;
    return path;
  }
  std::string_view rest = dosName;
  if (rest.size() >= 2 && rest[1] == ':' && isLetter(rest[0])) {
    path.drive = upperAscii(rest[0]);
    rest.remove_prefix(2);
  }
  path.rooted = !rest.empty() && isDosSeparator(rest[0]);
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isDosSeparator(rest[end])) ++end;
    std::string_view component = rest.substr(0, end);
    // The last component has no separator to skip, and removing more than is left would be
    // undefined.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // A kept ".." is never popped: "a\..\..\b" drops "a", keeps the second "..", and gives "..",
      // "b".
      if (!path.components.empty() && path.components.back() != "..") {
        path.components.pop_back();
        continue;
      }
      // This holds without a root too: "C:a\..\.." faults at its second "..".
      if (path.drive != 0) {
        path.fault = DosPath::Fault::AboveDriveRoot;
        path.components.clear();
        return path;
      }
    }
    path.components.push_back(component);
  }
  return path;
}

}  // namespace dtw::dos
