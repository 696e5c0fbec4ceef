// One run at a time on a board. A second run (cron beside a manual start,
// two cron lines) would read the same markers, count the same lines and
// write the same DIR<j>.NEW, TOPDOWNS.NEW and DW-FILE.JNL: so every run
// takes the lock on DW-FILE.LCK, beside DW-FILE.DAT, before it reads or
// writes anything else, and holds it to its end. A run that finds it taken
// says so once and waits for the other to end, for ten minutes at most.
#pragma once

#include <cstdint>
#include <string_view>

#include "context/console.h"

namespace dtw {

inline constexpr std::string_view kLockFileName = "DW-FILE.LCK";
inline constexpr std::uint64_t kLockWaitMillis = 10 * 60 * 1000;
// How often a waiting run tries again: the other run's end is noticed
// within this, at a cost of nothing worth measuring.
inline constexpr std::uint32_t kLockRetryMillis = 100;

// Takes the lock, waiting while another run holds it. Returns a success, or
// why the run cannot go on: code 32 once the other run has held the lock
// for kLockWaitMillis, the host's failure otherwise. A break ends the wait
// early (the lock not taken) for the run's next break check to see. Writes
// nothing on the screen: it is called before the screen is first drawn, so
// that the notice of the wait is seen on a terminal at once.
HostStatus takeBoardLock(Console& console);

}  // namespace dtw
