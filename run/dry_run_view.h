// What a dry run's report reads: the files as the run left them and as
// they are, and where the report goes as it is made.
#pragma once

#include <string>

#include "platform/dry_run_platform.h"
#include "run/unified_diff.h"

namespace dtw {

struct DryRunView {
  DryRunPlatform* kept = nullptr;  // the files as the run left them
  Platform* host = nullptr;        // the files as they are
  std::string homeDirectory;       // DOS, empty or ending in a separator
  bool diff = false;               // a unified diff per changed listing
  // Where the report goes as it is made, before each diff and in pieces of
  // a diff, so that a diff as long as its listing is never held whole;
  // without one, the whole report is what dryRunReport returns.
  WriteText write;
};

}  // namespace dtw
