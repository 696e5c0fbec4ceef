/*
 * Steps a phase round 1 to 8 and draws its glyph with writeCharAt, where a break can stop the run.
 */
#include "context/spinner.h"

namespace dtw {

char spinnerGlyph(std::uint8_t phase) {
  static constexpr char kGlyphs[] = "|/-\\|/-\\";
  // Phase 1 gives index 0 and phase 8 index 7; the mask keeps any other phase inside the table.
  return kGlyphs[(phase - 1u) & 7u];
}

void spinnerStep(Console& console, Spinner& spinner, int column, int row) {
  ++spinner.phase;
  if (spinner.phase > 8) spinner.phase = 1;
  writeCharAt(console, column, row, spinnerGlyph(spinner.phase));
}

}  // namespace dtw
