// The sections of a dry run's report that read the files the run would
// change, each appended to the report as it is made, and the words every
// section says its names and counts in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/cp437.h"
#include "run/dry_run_view.h"
#include "run/run_report.h"

namespace dtw::dry_run {

// Every name, path and host message of the report comes from the board's
// files or the host: shown, never obeyed, as the sysop's terminal takes it.
inline std::string shown(std::string_view text) {
  return terminalText(text);
}

inline std::string shownPath(const DryRunView& view, std::string_view dosName) {
  return shown(view.host->hostPathOf(dosName));
}

inline std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The store before and after the run, and the names with downloads that
// no listing shows, read record by record: in memory a key per record
// before it and per name the run added, not the files.
void reportStore(std::string& out, const DryRunView& view, const RunReport& report);

// Each slot's listings and what the run did with each, with a unified
// diff of each changed listing where the view asks for one (handed to
// view.write, with what came before it, where there is one).
void reportListings(std::string& out, const DryRunView& view, const RunReport& report);

}  // namespace dtw::dry_run
