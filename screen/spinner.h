// The spinner that shows the run is working through a long file.
#pragma once

#include <cstdint>

#include "screen/console.h"

namespace dtw {

// One phase for the whole run, never reset between files.
struct Spinner {
  std::uint8_t phase = 0;
};

// The character a phase (1..8) shows.
inline char spinnerGlyph(std::uint8_t phase) {
  static constexpr char kGlyphs[] = "|/-\\|/-\\";
  return kGlyphs[(phase - 1u) & 7u];
}

// Turns the spinner one step and draws it at (column, row): made at every
// line of a log or a listing, so inline.
inline void spinnerStep(Console& console, Spinner& spinner, int column, int row) {
  ++spinner.phase;
  if (spinner.phase > 8) spinner.phase = 1;
  writeCharAt(console, column, row, spinnerGlyph(spinner.phase));
}

}  // namespace dtw
