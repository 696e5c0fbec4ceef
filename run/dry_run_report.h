// What a dry run says at its end, on stdout after the screen: where it
// looked, what each stage decided (from the run's report) and what the
// files would become (the kept files against the host's).
#pragma once

#include <string>

#include "platform/dry_run_platform.h"
#include "run/run_report.h"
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

// The report of a run that ended with exitCode: the whole of it, or what
// is left of it once view.write has taken the rest.
std::string dryRunReport(const DryRunView& view, const RunReport& report, int exitCode);

}  // namespace dtw
