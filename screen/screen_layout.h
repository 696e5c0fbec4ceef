// Where the run shows what it does: the title and its rule on rows 1-2,
// then one row per phase. Each phase writes its row again as it moves on
// (the node, the file listing), so a row always shows the latest state.
#pragma once

#include "screen/title.h"  // kTitle, made by the build with the version

namespace dtw {

inline constexpr int kRuleWidth = 40;

// Every phase row starts in this column.
inline constexpr int kStatusColumn = 2;

inline constexpr int kNodeRow = 5;          // "Checking Node:n"
inline constexpr int kMarkerRow = 6;        // "READING Timefile:..." / "Creating Timefile."
inline constexpr int kScanRow = 7;          // "SCANNING FOR FILE [\]"
inline constexpr int kFilesCountedRow = 8;  // "n Files counted."
inline constexpr int kListingNameRow = 9;   // the listing being annotated
inline constexpr int kListingRow = 10;      // "Updating DIR-FILES [|]"

// A listing's name is written over a blanked stretch this wide, so that a
// shorter name leaves nothing of the one before.
inline constexpr int kListingNameWidth = 70;

// The spinners turn between the brackets of their rows' texts.
inline constexpr int kScanSpinnerColumn = 21;
inline constexpr int kListingSpinnerColumn = 22;

}  // namespace dtw
