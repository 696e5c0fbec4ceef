// A host operation checked at its site: the stage names the site once, and
// a failure stops the run there with the site's location and words (the
// run-time error report and the line on stderr, console.h).
#pragma once

#include <string_view>

#include "failure/failure_sites.h"
#include "platform/platform.h"
#include "screen/console.h"

namespace dtw {

// The run-time error stop for what failed at `site` on dosName.
[[noreturn]] inline void stopAt(Console& console, const FailureSite& site, std::string_view dosName,
                                const HostStatus& status) {
  stopWithError(console, site.location, site.operation, dosName, status);
}

// The same where the words name more than the site's operation (the
// listing's "replace DIR1.TXT by").
[[noreturn]] inline void stopAt(Console& console, const FailureSite& site,
                                std::string_view operation, std::string_view dosName,
                                const HostStatus& status) {
  stopWithError(console, site.location, operation, dosName, status);
}

// Stops the run at `site` unless status is a success.
inline void check(Console& console, const FailureSite& site, std::string_view dosName,
                  const HostStatus& status) {
  if (!status.ok()) stopAt(console, site, dosName, status);
}

}  // namespace dtw
