// What the stages of a run share: the screen and its ways out, the one
// spinner, the buffers that logs and listings are read through, and the
// recorder they tell what they did. The run owns it and hands it down; a
// stage takes it along with what else it works on (the store, the home
// directory).
#pragma once

#include "fileio/buffers.h"
#include "fileio/run_recorder.h"
#include "screen/console.h"
#include "screen/spinner.h"

namespace dtw {

struct StageContext {
  explicit StageContext(Platform& host) : console(host) {}

  Console console;
  Spinner spinner;
  // Logs and listings are read one at a time through this one buffer.
  ReadBuffer readBuffer{};
  LineBuffer line;  // the one line buffer of logs
  // A dry run's; a run's keeps nothing. Never null.
  RunRecorder* recorder = &noRecord();
};

}  // namespace dtw
