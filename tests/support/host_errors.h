// A failure of the test disk in the host's own terms: the errno a POSIX
// host reports, or the error Windows reports in its place, mapped onto a
// DOS code and worded as the host's platform does (strerror, or the
// message of the Windows error).
#pragma once

#include <string>

#include "platform/platform.h"

namespace dtw::testing {

// pathMissing: an ENOENT for a folder on the way, not the file itself.
HostStatus hostStatus(int error, bool pathMissing, std::string path);

// The host's words for an errno as the test disk reports it.
std::string hostText(int error, bool pathMissing = false);

}  // namespace dtw::testing
