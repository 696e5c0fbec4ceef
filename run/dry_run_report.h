// What a dry run says at its end, on stdout after the screen: where it
// looked, what each stage decided (from the run's report) and what the
// files would become (the kept files against the host's).
#pragma once

#include <string>

#include "run/dry_run_view.h"
#include "run/run_report.h"

namespace dtw {

// The report of a run that ended with exitCode: the whole of it, or what
// is left of it once view.write has taken the rest.
std::string dryRunReport(const DryRunView& view, const RunReport& report, int exitCode);

}  // namespace dtw
