// The spinner that shows the run is working through a long file.
#pragma once

#include <cstdint>

#include "context/console.h"

namespace dtw {

// One phase for the whole run, never reset between files.
struct Spinner {
  std::uint8_t phase = 0;
};

// Turns the spinner one step and draws it at (column, row).
void spinnerStep(Console& console, Spinner& spinner, int column, int row);

// The character a phase (1..8) shows.
char spinnerGlyph(std::uint8_t phase);

}  // namespace dtw
