// The test program's own operator new and delete, which count what is
// allocated and can refuse an allocation as a host out of memory does:
// past a limit of bytes live at once, or at the nth allocation. They are
// inert until armed, so that the test framework's own allocations pass.
// Linked into a test program of its own: replacing the global allocation
// functions anywhere else would take them from every test.
#pragma once

#include <cstdint>

namespace dtw::testing {

struct AllocationLedger {
  bool armed = false;
  std::int64_t live = 0;  // bytes allocated since arming, less those freed
  std::int64_t peak = 0;
  std::int64_t limit = -1;        // refuse what would go beyond; -1: none
  std::uint64_t allocations = 0;  // since arming
  std::uint64_t refuseNth = 0;    // refuse this one allocation; 0: none
  std::uint64_t refused = 0;      // allocations refused since arming
};

// The one ledger of the test program.
AllocationLedger& ledger();

// Starts counting afresh: nothing live, no limit, nothing refused.
void armLedger();
void disarmLedger();

}  // namespace dtw::testing
