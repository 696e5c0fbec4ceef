// One run of the program, start to end, and the values that live for all of
// it. The run is the one place that sees every stage: it hands each stage
// the shared context and what else that stage works on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/stage_context.h"
#include "listing/conference_slots.h"
#include "platform/platform.h"
#include "run/run_report.h"
#include "store/count_store.h"

namespace dtw {

struct Run {
  // The stages work on files (the host's, or a dry run's overlay over
  // them); the console is on the host. 20 KB of buffers: a Run is kept off
  // the stack.
  Run(HostFiles& files, Platform& host) : context(files, host, host) {}
  // Files and console on one host.
  explicit Run(Platform& host) : Run(host, host) {}

  StageContext context;
  CountStore store;
  std::string homeDirectory;  // empty, or ending in a separator
  ExclusionTable exclusions;
  std::int32_t filesCounted = 0;
  RunReport report;  // filled in a dry run only
};
// The home directory from the value of BOARDROOT: a separator is added when
// it does not end in one ("/" to a name written with "/" alone, else "\");
// unset or empty stays empty.
std::string homeDirectoryFrom(std::string boardRoot);

// Sets the flag of each argument's slot (low 8 bits of its number). Returns
// the arguments that name no slot 1..200, for the warning.
std::vector<std::string> fillExclusions(ExclusionTable& table,
                                        const std::vector<std::string>& arguments);

// The whole run. Never returns: every run ends in host.exitProcess.
[[noreturn]] void runMain(Platform& host, const std::vector<std::string>& hostArguments);

}  // namespace dtw
