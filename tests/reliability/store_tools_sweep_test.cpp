// --forget and --rebuild-store failed at every file operation, and cut off
// by a power cut before every one: the store is always the old one or the
// new one, whole, never a mix; nothing else of the board changes; and the
// same tool run again on what is left ends with the new store.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/run.h"
#include "tests/reliability/sweep_boards.h"
#include "tests/support/board_files.h"
#include "tests/support/memory_platform.h"

namespace dtw::testing {
namespace {

constexpr const char* kStore = "BBS/DW-FILE.DAT";

struct ToolBoard {
  const char* name;
  Files files;
  std::vector<std::string> arguments;
};

ToolBoard forgetBoard() {
  Files files;
  files[kStore] = storeFile({{"file.zip", 2}, {"KEEP.ZIP", 4, 3}, {"FILE.ZIP", 3}, {"Z", 0}});
  files["BBS/DW-LAST.DAT"] = markerFile({{0, stamp(50)}});
  return {"--forget", files, {"--forget", "FILE.ZIP", "Z"}};
}

ToolBoard rebuildBoard() {
  Files files;
  files["BBS/CONFER.CFG"] = conferenceFile({{"C:\\BBS\\CONF\\", {"C:\\BBS\\F1\\"}, -1, {}},
                                            {"C:\\BBS\\CONF\\", {"C:\\BBS\\F2\\"}, -1, {}}});
  files["BBS/F1/DIR1.TXT"] = crlf({"A.ZIP  1", " [DL: 5]", "B.ZIP  2", " [DL: 7]"});
  files["BBS/F2/DIR1.TXT"] = crlf({"a.zip  1", " [DL: 6]", "C.ZIP  3", " [DL: 1]"});
  files["BBS/DW-LAST.DAT"] = markerFile({{0, stamp(50)}});
  // The slots beyond the two excluded, as the run sweeps do: each of them
  // costs the same four operations, and the walk over them is swept there.
  std::vector<std::string> arguments = {"--rebuild-store"};
  for (int k = 3; k <= 200; ++k) arguments.push_back(std::to_string(k));
  return {"--rebuild-store", files, arguments};
}

struct Ran {
  int exitCode = -1;
  bool cut = false;
  std::size_t operations = 0;
  Files after;
};

Ran run(const ToolBoard& b, const Files& files,
        const std::function<void(MemoryPlatform&)>& setUp = {}) {
  MemoryPlatform host("C:\\BBS");
  lay(host, files);
  host.setEnv("BOARDROOT", "C:\\BBS");
  if (setUp) setUp(host);
  Ran ran;
  try {
    ran.exitCode = exitCodeOf([&] { runMain(host, b.arguments); });
  } catch (const PowerCut&) {
    ran.cut = true;
  }
  ran.operations = host.operations.size();
  ran.after = filesOf(host);
  return ran;
}

// What is wrong with a board the tool left: a store neither old nor new,
// another file of the board changed; and, after the tool run again, a
// store that is not the new one.
std::string checkLeft(const ToolBoard& b, const Files& left, const Files& done) {
  std::string wrong;
  std::optional<std::string> store = fileIn(left, kStore);
  if (store != fileIn(b.files, kStore) && store != fileIn(done, kStore)) {
    wrong += "  the store is neither old nor new: " + contentText(kStore, store) + "\n";
  }
  for (const auto& [path, bytes] : b.files) {
    if (path != kStore && fileIn(left, path) != bytes) wrong += "  " + path + " changed\n";
  }
  Ran again = run(b, left);
  if (fileIn(again.after, kStore) != fileIn(done, kStore)) {
    wrong += "  the tool run again left " + contentText(kStore, fileIn(again.after, kStore)) + "\n";
  }
  return wrong;
}

void sweep(const ToolBoard& b, int leastOperations) {
  SCOPED_TRACE(b.name);
  Ran clean = run(b, b.files);
  ASSERT_EQ(clean.exitCode, 0);
  ASSERT_NE(fileIn(clean.after, kStore), fileIn(b.files, kStore));
  const int n = static_cast<int>(clean.operations);
  ASSERT_GE(n, leastOperations);
  int tried = 0;
  for (int k = 1; k <= n; ++k) {
    for (FaultSpan span : {FaultSpan::Once, FaultSpan::FromThenOn}) {
      Ran failed = run(b, b.files, [&](MemoryPlatform& host) { host.failOperation(k, span); });
      ++tried;
      std::string wrong = checkLeft(b, failed.after, clean.after);
      if (failed.exitCode == 0 && fileIn(failed.after, kStore) != fileIn(clean.after, kStore)) {
        wrong += "  the tool ended normally without its change\n";
      }
      if (!wrong.empty()) {
        ADD_FAILURE() << "operation " << k << " failed"
                      << (span == FaultSpan::Once ? "" : " and every one after it") << ":\n"
                      << wrong;
      }
    }
    for (const PowerLoss& loss : kPowerLosses) {
      Ran cut = run(b, b.files, [&](MemoryPlatform& host) { host.cutPowerAt(k, loss); });
      if (!cut.cut) {
        ADD_FAILURE() << "the power did not go before operation " << k;
        continue;
      }
      ++tried;
      std::string wrong = checkLeft(b, cut.after, clean.after);
      if (!wrong.empty()) ADD_FAILURE() << "power cut before operation " << k << ":\n" << wrong;
    }
  }
  EXPECT_EQ(tried, n * (2 + static_cast<int>(kPowerLosses.size())));
}

TEST(StoreToolSweep, ForgetLeavesTheOldStoreOrTheNew) {
  sweep(forgetBoard(), 10);
}

TEST(StoreToolSweep, RebuildLeavesNoStoreOrTheNewOne) {
  sweep(rebuildBoard(), 25);
}

}  // namespace
}  // namespace dtw::testing
