// One run of the program, start to end, and the values that live for all of
// it. The stages (node scans, listing annotation, bulletin) take the Run and
// use what they need of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "counting/count_store.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "run/progress.h"
#include "sharedtext/shared_text_file.h"
#include "sharedtext/text_reader.h"

namespace dtw {

inline constexpr int kSlotCount = 200;

// Conference slots 1..200 whose listings the sysop wants left alone.
struct ExclusionTable {
  std::array<bool, kSlotCount + 1> excluded{};  // [0] unused
  bool isExcluded(int slot) const {
    return slot >= 1 && slot <= kSlotCount && excluded[static_cast<std::size_t>(slot)];
  }
};

struct Run {
  Console console;
  CountStore store;
  Spinner spinner;
  std::string homeDirectory;  // empty, or ending in a separator
  ExclusionTable exclusions;
  std::int32_t filesCounted = 0;
  // Logs and listings are read one at a time through this one buffer.
  std::array<std::uint8_t, kReadBufferSize> readBuffer{};
  LineBuffer line;  // the one line buffer of logs
};

// The home directory from the value of BOARDROOT: a separator is added when
// it does not end in one; unset or empty stays empty.
std::string homeDirectoryFrom(std::string boardRoot);

// Sets the flag of each argument's slot (low 8 bits of its number). Returns
// the arguments that name no slot 1..200, for the warning.
std::vector<std::string> fillExclusions(ExclusionTable& table,
                                        const std::vector<std::string>& arguments);

// The whole run. Returns only through host.exitProcess.
[[noreturn]] void runMain(Platform& host, const std::vector<std::string>& hostArguments);

}  // namespace dtw
