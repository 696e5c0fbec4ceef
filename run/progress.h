// Where the run reports its progress on the screen, and the spinner that
// shows it is working through a long file.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace dtw {

inline constexpr const char* kTitle = " DOWNTALLYWARDEN V0.2";
inline constexpr int kRuleWidth = 40;

// One phase for the whole run, never reset between files.
struct Spinner {
  std::uint8_t phase = 0;
};

// Turns the spinner one step and draws it at (column, row).
void spinnerStep(Console& console, Spinner& spinner, int column, int row);

// The character a phase (1..8) shows.
char spinnerGlyph(std::uint8_t phase);

}  // namespace dtw
