// CONFER.CFG on disk (its layout is formats/confer_cfg.h's): the one place
// that opens and reads it. The file is the board's and only ever read.
#pragma once

#include <string>

#include "fileio/stage_context.h"
#include "formats/confer_cfg.h"

namespace dtw {

enum class SlotRead { Read, NotInUse, Unopenable };

// Reads slot k's record (1..200) into `slot`, opening and closing the file
// around it. A record that lies beyond the end of the file, or is cut short
// by it, belongs to a conference the board never configured. A file that
// cannot be opened is the caller's to pass over: `openStatus` says why. A
// seek, read or close that fails stops the run.
SlotRead readConferenceSlot(StageContext& context, const std::string& name, int k,
                            ConferenceSlot& slot, HostStatus& openStatus);

// Slot k's record for a look the run itself never takes (an excluded
// slot, for a dry run's report): true when it was read whole. Nothing that
// fails here stops the run; the record is then not there to show.
bool peekConferenceSlot(HostFiles& files, const std::string& name, int k, ConferenceSlot& slot);

}  // namespace dtw
