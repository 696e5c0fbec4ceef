// A board in memory for tests, with one verb for each thing a test lays on
// it or reads back from it, so that a test says what the board holds and
// what it expects, not how the files are made:
//
//   Board board;
//   board.writeStore({{"PKZ.ZIP", 5}});
//   board.writeLog(0, {downloadLine("03/02/2027 20:16:40", "PKZ.ZIP", 1)});
//   ASSERT_EQ(board.runOnce(), 0);
//   EXPECT_EQ(board.records(), (Records{{"PKZ.ZIP", 6}}));
//
// The board's home is C:\BBS (BOARDROOT and the current directory).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/board_files.h"
#include "tests/support/memory_platform.h"

namespace dtw::testing {

inline constexpr const char* kHome = "C:\\BBS";

class Board {
 public:
  // boardRoot: the value of BOARDROOT, relative to the home or absolute.
  explicit Board(std::string boardRoot = kHome);

  MemoryPlatform host;

  // udlogN.txt in the board root, each line ended by CR LF.
  void writeLog(int node, const std::vector<std::string>& lines);
  // DW-FILE.DAT holding these names and counts, in this order.
  void writeStore(const Records& records);
  // DW-LAST.DAT with a record for each of the ten nodes: the marker given,
  // or an empty one.
  void writeMarkers(const std::map<int, std::string>& byNode);
  // CONFER.CFG: slot k is slots[k - 1].
  void writeConfer(const std::vector<TestSlot>& slots);
  // Any file, by its DOS name.
  void writeFile(std::string_view dosName, std::string_view bytes) { host.put(dosName, bytes); }

  // The whole records of DW-FILE.DAT, in file order.
  Records records() const;
  // Node n's marker in DW-LAST.DAT ("" when it has none or no record).
  std::string marker(int node) const;
  // A file's bytes, "" when there is none.
  std::string file(std::string_view dosName) const;
  bool exists(std::string_view dosName) const { return host.find(dosName) != nullptr; }
  // Row n (1-based) of the screen the last run left on stdout, without its
  // trailing blanks.
  std::string screenRow(int row) const;

  // One whole run of the program in a process of its own; returns its exit
  // code. Faults set on the host before it are for this run alone; the
  // host's log and output are this run's. The whole program: for the tests
  // of run/ and of tests/ alone (tests/support/board_run.cpp).
  int runOnce(const std::vector<std::string>& arguments = {});

  // The DOS name of node n's log.
  std::string logName(int node) const;

 private:
  std::string boardRoot_;
};

}  // namespace dtw::testing
