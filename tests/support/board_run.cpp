// A board's whole run: in a library of its own, linked only into the
// programs of run/ and of tests/, so that a unit test below run/ that runs
// the whole program is an undefined symbol at its link.
#include "run/run.h"
#include "tests/support/board.h"

namespace dtw::testing {

int Board::runOnce(const std::vector<std::string>& arguments) {
  host.out.clear();
  host.err.clear();
  host.operations.clear();
  int code = exitCodeOf([&] { runMain(host, arguments); });
  host.endProcess();
  return code;
}

}  // namespace dtw::testing
