// The file operations of the test disk, as its log, its faults and its
// hooks name them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dtw::testing {

using Bytes = std::vector<std::uint8_t>;

enum class Op {
  Open,
  Create,
  Read,
  Write,
  Seek,
  Size,
  Sync,
  Close,
  Erase,
  Replace,
  SyncDir,
  SyncAll,   // syncTogether
  Identify,  // identifyFile, identifyName
  Links,     // resolveLinks
  Lock,
};

// One file operation of a run, in the order made.
struct Operation {
  Op op;
  std::string name;    // the DOS name; for a handle, the name it was opened by
  std::string text;    // "open DW-FILE.DAT mode 02", "read X 20480", ...
  int failedWith = 0;  // the DOS code of the injected fault, or 0
};

}  // namespace dtw::testing
