// How a run comes to its end. Every end of a run (its last screen, a
// run-time error, a break) is made where it happens, and then unwinds to
// the run's entry as a RunEnd: there what is left to do at the very end (a
// dry run's report) is done once, and the run leaves through exitVia with
// the code. Nothing on the way catches it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace dtw {

enum class RunEndKind {
  Finished,  // the run's own end, with its exit code
  Stopped,   // a run-time error
  Broken,    // a break
};

struct RunEnd {
  explicit RunEnd(int exitCode, RunEndKind how = RunEndKind::Finished, std::uint32_t at = 0,
                  std::string said = {})
      : code(exitCode), kind(how), location(at), stopLine(std::move(said)) {}

  int code;
  RunEndKind kind;
  std::uint32_t location;  // a run-time error's, shown as XXXX:XXXX
  std::string stopLine;    // what stderr was told of a run-time error
};

}  // namespace dtw
