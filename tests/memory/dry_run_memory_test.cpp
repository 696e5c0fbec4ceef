// A dry run held to its memory: a listing of 500,000 entries, every one of
// which the run gives a count line, is reported and diffed in little more
// than the real run needs; and memory that runs out while the report is
// made stops the run as memory that runs out anywhere does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run.h"
#include "tests/memory/allocation_ledger.h"
#include "tests/support/board_files.h"
#include "tests/support/memory_platform.h"

namespace dtw::testing {
namespace {

constexpr const char* kListing = "C:\\FILES\\DIR1.TXT";

// The board's host, whose stdout keeps its first and last pieces and
// counts the rest: a diff of the whole listing kept whole would be the
// largest thing in memory, and the run's own output is not what is held
// to a limit. Once told, it arms the ledger at the first write (the
// screen, which comes before any report).
class BoardHost : public MemoryPlatform {
 public:
  static constexpr std::size_t kKept = 65536;
  std::string head;
  std::string tail;
  std::size_t countLinesAdded = 0;
  std::uint64_t refuseAfterScreen = 0;    // the allocation after the screen to refuse
  std::uint64_t allocationsAtScreen = 0;  // since arming, up to the screen
  std::uint64_t allocationsToReportEnd = 0;

 protected:
  HostStatus putStdout(std::string_view bytes) override {
    if (head.size() < kKept) head.append(bytes.substr(0, kKept - head.size()));
    tail.append(bytes);
    if (tail.size() > 2 * kKept) tail.erase(0, tail.size() - kKept);
    for (std::size_t at = bytes.find("+ [DL: 1]\n"); at != std::string_view::npos;
         at = bytes.find("+ [DL: 1]\n", at + 1)) {
      ++countLinesAdded;
    }
    if (allocationsAtScreen == 0 && ledger().armed) allocationsAtScreen = ledger().allocations;
    if (bytes.find("\nExit code: ") != std::string_view::npos && ledger().armed) {
      allocationsToReportEnd = ledger().allocations;
    }
    if (refuseAfterScreen > 0) {
      armLedger();
      ledger().refuseNth = refuseAfterScreen;
      refuseAfterScreen = 0;
    }
    return {};
  }
};

// One conference slot with one listing of `entries` entries, each
// downloaded once since the last run.
void layBoard(MemoryPlatform& host, int entries) {
  TestSlot slot{"C:\\BBS\\MAIN\\", {"C:\\FILES\\"}, -1, {}};
  host.put("CONFER.CFG", conferenceFile({slot}));
  std::string listing;
  std::string log;
  for (int i = 0; i < entries; ++i) {
    std::string name = "F" + std::to_string(1000000 + i).substr(1) + ".ZIP";
    listing += name + " x\r\n";
    log += downloadLine(stamp(i % 86400), name, 1) + "\r\n";
  }
  host.put(kListing, listing);
  host.put("udlog0.txt", log);
}

struct Outcome {
  int exitCode = -1;
  std::int64_t peak = 0;
};

Outcome runOn(BoardHost& host, const std::vector<std::string>& arguments, std::int64_t limit) {
  armLedger();
  ledger().limit = limit;
  int code = exitCodeOf([&] { runMain(host, arguments); });
  disarmLedger();
  host.endProcess();
  return {code, ledger().peak};
}

TEST(DryRunMemory, AListingOfHalfAMillionEntriesIsReportedAndDiffedWithinItsBound) {
  constexpr int kEntries = 500000;
  std::int64_t realPeak = 0;
  std::int64_t listingAfter = 0;
  {
    BoardHost host;
    layBoard(host, kEntries);
    Outcome real = runOn(host, {}, -1);
    ASSERT_EQ(real.exitCode, 0) << host.err;
    realPeak = real.peak;
    listingAfter = static_cast<std::int64_t>(host.find(kListing)->size());
  }
  struct Case {
    std::vector<std::string> arguments;
    int listingsTimes;  // the bound: the real run's peak and this many listings
  };
  const Case cases[] = {{{"-n"}, 2}, {{"-n", "--diff"}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size() == 1 ? "-n" : "-n --diff");
    BoardHost host;
    layBoard(host, kEntries);
    std::int64_t bound = realPeak + c.listingsTimes * listingAfter;
    Outcome dry = runOn(host, c.arguments, bound);
    EXPECT_EQ(ledger().refused, 0u) << "peak " << dry.peak << " of " << bound;
    EXPECT_EQ(dry.exitCode, 0) << host.err;
    EXPECT_NE(host.head.find("\nDry run: "), std::string::npos) << host.head;
    const std::string& report = c.arguments.size() == 1 ? host.head : host.tail;
    if (c.arguments.size() == 1) {
      EXPECT_NE(report.find("changed: count lines 500000 added, 0 changed, 0 removed\n"),
                std::string::npos)
          << report;
      EXPECT_NE(report.find("0 records before, 500000 after; 500000 downloads added; 500000 "
                            "new names: F000000.ZIP, F000001.ZIP,"),
                std::string::npos)
          << report;
    } else {
      EXPECT_EQ(host.countLinesAdded, static_cast<std::size_t>(kEntries));
      EXPECT_NE(host.head.find("\n@@ -1,500000 +1,1000000 @@\n F000000.ZIP x\n+ [DL: 1]\n"),
                std::string::npos)
          << host.head.substr(0, 4096);
    }
    EXPECT_TRUE(report.ends_with("\n0 warnings\nExit code: 0\n"))
        << report.substr(report.size() - 200);
  }
}

// A board small enough to count every allocation of its report.
void laySmallBoard(MemoryPlatform& host) {
  layBoard(host, 40);
  host.put("C:\\FILES\\DIR1.TXT", "F000000.ZIP x\r\n [DL: 7]\r\nOTHER.ZIP x\r\n [DL: 0]\r\n");
}

TEST(DryRunMemory, MemoryThatRunsOutWhileTheReportIsMadeStopsTheRunWithCode8) {
  // How many allocations the report makes, from the screen to its end.
  std::uint64_t reportAllocations = 0;
  {
    BoardHost host;
    laySmallBoard(host);
    host.refuseAfterScreen = ~std::uint64_t{0};  // armed, never refused
    ASSERT_EQ(exitCodeOf([&] { runMain(host, {"-n", "--diff"}); }), 0) << host.err;
    disarmLedger();
    reportAllocations = host.allocationsToReportEnd;
    ASSERT_GT(reportAllocations, 10u);
  }
  for (std::uint64_t nth :
       {std::uint64_t{1}, reportAllocations / 3, reportAllocations * 2 / 3, reportAllocations}) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(reportAllocations));
    BoardHost host;
    laySmallBoard(host);
    host.refuseAfterScreen = nth;
    int code = exitCodeOf([&] { runMain(host, {"-n", "--diff"}); });
    disarmLedger();
    EXPECT_EQ(ledger().refused, 1u);
    EXPECT_EQ(code, 8);
    EXPECT_TRUE(host.tail.ends_with("\nRuntime error 008 at 0011:0002.\r\n")) << host.tail;
    EXPECT_EQ(host.tail.find("Exit code: "), std::string::npos) << host.tail;
    EXPECT_TRUE(host.err.ends_with(
        "downtallywarden: cannot allocate memory for the dry run's report: not enough memory\n"))
        << host.err;
  }
}

// Memory that runs out in the run itself is the run's stop, which the
// report then tells.
TEST(DryRunMemory, MemoryThatRunsOutInTheRunIsReportedAsItsStop) {
  std::uint64_t runAllocations = 0;
  {
    BoardHost host;
    laySmallBoard(host);
    ASSERT_EQ(runOn(host, {"-n"}, -1).exitCode, 0);
    runAllocations = host.allocationsAtScreen;
    ASSERT_GT(runAllocations, 10u);
  }
  BoardHost host;
  laySmallBoard(host);
  armLedger();
  ledger().refuseNth = runAllocations / 2;
  int code = exitCodeOf([&] { runMain(host, {"-n"}); });
  disarmLedger();
  ASSERT_EQ(ledger().refused, 1u);
  EXPECT_EQ(code, 8);
  EXPECT_NE(host.tail.find("\nThe run would stop: Runtime error 008 at 0011:0002. downtallywarden: "
                           "cannot allocate memory for the run: not enough memory\n"),
            std::string::npos)
      << host.tail;
  EXPECT_TRUE(host.tail.ends_with("Exit code: 8\n")) << host.tail;
}

}  // namespace
}  // namespace dtw::testing
