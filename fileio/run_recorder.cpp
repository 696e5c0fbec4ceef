/*
 * Hands out one static recorder, built on the first call.
 */
#include "fileio/run_recorder.h"

namespace dtw {

RunRecorder& noRecord() {
  static RunRecorder none;
  return none;
}

}  // namespace dtw
