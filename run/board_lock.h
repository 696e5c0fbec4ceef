// One run at a time on a board. A second run (cron beside a manual start,
// two cron lines) would read the same markers, count the same lines and
// write the same DIR<j>.NEW, TOPDOWNS.NEW and DW-FILE.JNL: so every run
// takes the lock on DW-FILE.LCK, beside DW-FILE.DAT, before it reads or
// writes anything else, and holds it to its end. A run started from
// another directory than the board's home (a cron line without a cd) keeps
// a store of its own there but writes the board's listings all the same:
// it takes the lock on DW-FILE.LCK in the home directory too. A run that
// finds a lock taken says so once and waits for the other to end, for ten
// minutes at most.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/stage_context.h"

namespace dtw {

inline constexpr std::string_view kLockFileName = "DW-FILE.LCK";
inline constexpr std::uint64_t kLockWaitMillis = 10 * 60 * 1000;
// How often a waiting run tries again: the other run's end is noticed
// within this, at a cost of nothing worth measuring.
inline constexpr std::uint32_t kLockRetryMillis = 100;

// The lock a run could not take, or the last one it took.
struct BoardLock {
  std::string name;  // the DOS name of the lock file
  HostStatus status;
};

// Takes the locks, waiting while another run holds one: the one in the
// current directory and the one in homeDirectory (the run's home as a DOS
// folder name, "" for the current directory), in the order of their
// folders' identities (device, inode), which every run sees alike: a run
// from X with its home in H and one from H with its home in X take them
// in the same order, so that two runs never wait for each other crosswise,
// each holding the lock the other waits for. A home
// directory that is the current one by another name is locked once (the
// platform knows its own locks by the file, not the name); one that is not
// there gets no lock, since the run then reads nothing of the board (it
// warns of it later). Returns a success, or the lock that stops the run:
// code 32 once another run has held it for kLockWaitMillis, the host's
// failure otherwise. A break ends a wait early (the lock not taken) for the
// run's next break check to see. Writes nothing on the screen: it is
// called before the screen is first drawn, so that the notice of a wait is
// seen on a terminal at once. The wait is timed and slept on clock, the
// host's own.
BoardLock takeBoardLocks(StageContext& context, HostTerminal& clock,
                         std::string_view homeDirectory);

}  // namespace dtw
