// How a message says what became of a file: its name, the host file it
// came to where that says more, and the host's words. Every warning and
// stop that names a file's trouble says it this one way.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dtw {

// Whether an operation failed because nothing is there (DOS codes 2 and
// 3), rather than for a reason the sysop must hear of: the file is there
// but may not be read, the host is out of handles, the disk failed.
inline bool isNotThere(const HostStatus& status) {
  return status.code == dos::kFileNotFound || status.code == dos::kPathNotFound;
}

// "NAME (HOST PATH)", or NAME alone when the host path is not known or is
// the name itself.
std::string withHostPath(std::string_view name, std::string_view hostPath);

// "NAME (HOST PATH): the host's words", each part where it says something:
// what "cannot open", "cannot write" and the like are followed by.
std::string describe(std::string_view name, const HostStatus& status);

// "DOS code N, the host's words" (the words where there are any): a
// failure said where its file is named already.
std::string codeText(const HostStatus& status);

}  // namespace dtw
