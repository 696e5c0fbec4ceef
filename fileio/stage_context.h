// What the stages of a run share: the files they work on, the screen and
// its ways out, the one spinner, the buffers that logs and listings are
// read through, and the recorder they tell what they did. The run owns it
// and hands it down; a stage takes it along with what else it works on
// (the store, the home directory).
#pragma once

#include "fileio/buffers.h"
#include "fileio/run_recorder.h"
#include "platform/platform.h"
#include "screen/console.h"
#include "screen/spinner.h"

namespace dtw {

struct StageContext {
  // The stages' files on `files`; the console on the host's own terminal
  // and break, which a dry run's files are not.
  StageContext(HostFiles& onFiles, HostTerminal& terminal, const HostProcess& process)
      : files(onFiles), console(terminal, process) {}
  // Files and console on one host.
  explicit StageContext(Platform& host) : StageContext(host, host, host) {}
  StageContext(const StageContext&) = delete;
  StageContext& operator=(const StageContext&) = delete;

  // Every file a stage opens, makes, replaces or looks at goes through
  // this: the host, or for a dry run the overlay that keeps the run's
  // changes in memory over it.
  HostFiles& files;
  Console console;
  Spinner spinner;
  // Logs and listings are read one at a time through this one buffer.
  ReadBuffer readBuffer{};
  LineBuffer line;  // the one line buffer of logs
  // A dry run's; a run's keeps nothing. Never null.
  RunRecorder* recorder = &noRecord();
};

}  // namespace dtw
