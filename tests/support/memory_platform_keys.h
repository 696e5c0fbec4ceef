// The test disk's keys, shared by its sources alone: a key is a name's one
// spelling, absolute and upper case, "\" between its components.
#pragma once

#include <string>
#include <string_view>

namespace dtw::testing {

// The key of the folder the key lies in ("" for a drive's root).
inline std::string parentKey(const std::string& key) {
  std::size_t at = key.rfind('\\');
  return at == std::string::npos ? std::string() : key.substr(0, at);
}

// The last component of a name as given: the spelling a file made by this
// name has on the disk.
inline std::string lastComponent(std::string_view dosName) {
  std::size_t at = dosName.find_last_of("\\/:");
  return std::string(at == std::string_view::npos ? dosName : dosName.substr(at + 1));
}

}  // namespace dtw::testing
