// What the stages of a run share: the screen and its ways out, the one
// spinner, and the buffers that logs and listings are read through. The
// run owns it and hands it down; a stage takes it along with what else it
// works on (the store, the home directory).
#pragma once

#include "fileio/buffers.h"
#include "screen/console.h"
#include "screen/spinner.h"

namespace dtw {

struct StageContext {
  Console console;
  Spinner spinner;
  // Logs and listings are read one at a time through this one buffer.
  ReadBuffer readBuffer{};
  LineBuffer line;  // the one line buffer of logs
};

}  // namespace dtw
