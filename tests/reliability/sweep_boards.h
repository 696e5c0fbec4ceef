// The boards the whole-run sweeps take apart (the fault sweep, the power
// cut sweep), and the words a sweep uses to say how a board differs from
// what it should be.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/memory_platform.h"

namespace dtw::testing {

using Files = std::map<std::string, std::string>;  // path below drive C -> bytes

struct SweptBoard {
  std::string name;
  Files files;
  std::vector<std::string> arguments;
};

// Nothing counted before: the store, the markers and the bulletin are made.
SweptBoard firstRun();
// A night after earlier runs, with a log rotated and a bulletin left half
// written.
SweptBoard nightly();
// A CONFER.CFG that ends inside a slot, a missing listing, a missing drive.
SweptBoard shortConfig();
// The night after a run that stopped inside a node's commit.
SweptBoard interruptedCommit();

// The board's files on a platform, and the platform's files as a board.
void lay(MemoryPlatform& host, const Files& files);
Files filesOf(const MemoryPlatform& host);

// Whether the path is a listing, DIR<j>.TXT.
bool isListing(const std::string& path);

// Bytes as a quoted line of text, its line ends shown.
std::string shown(std::string_view bytes);

// A file of the board in words a reader of a failure can use: the records
// of the store and the markers, or a text's size and, when it is compared
// with another, its first line that differs.
std::string contentText(const std::string& path, const std::optional<std::string>& bytes,
                        const std::optional<std::string>& other = std::nullopt);

std::optional<std::string> fileIn(const Files& files, const std::string& path);

// The records of a store, in name order: a store a faulted run left, and
// the run after it completed, holds the records of a clean run, but a node
// passed over is counted later and its new names stand elsewhere.
std::vector<std::string> sortedRecords(const std::string& bytes);

// The differences between two states of the board, one per line.
std::string differences(const Files& actual, const Files& expected);

}  // namespace dtw::testing
