// What a dry run says at its end, on stdout after the screen: where it
// looked, what each stage decided (from the run's report) and what the
// files would become (the kept files against the host's).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dry_run_platform.h"
#include "screen/run_report.h"

namespace dtw {

struct DryRunView {
  DryRunPlatform* kept = nullptr;  // the files as the run left them
  Platform* host = nullptr;        // the files as they are
  std::string homeDirectory;       // DOS, empty or ending in a separator
  bool diff = false;               // a unified diff per changed listing
};

// The whole report of a run that ended with exitCode.
std::string dryRunReport(const DryRunView& view, const RunReport& report, int exitCode);

// The lines of a text file as a diff shows them: code page 437 as UTF-8,
// each line with its line end made visible unless it is CR LF ("␍" for a
// lone CR, "␊" for a bare LF, "[no line end]" for a last line without one).
std::vector<std::string> visibleLines(std::string_view bytes);

// A unified diff of two texts' visibleLines, under "--- " and "+++ " lines
// naming them; empty when they are the same.
std::string unifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName);

}  // namespace dtw
