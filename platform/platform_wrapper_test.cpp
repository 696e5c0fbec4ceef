#include "platform/platform_wrapper.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_platform.h"

namespace dtw {
namespace {

using testing::ExitCalled;
using testing::MemoryPlatform;

int exitThrough(Platform& platform, int code) {
  try {
    exitVia(platform, code);
  } catch (const ExitCalled& exit) {
    return exit.code;
  }
  return -1;
}

std::size_t countOf(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// However many platforms lie over the host, a stdout the host lost is
// told of once at the end, and a run that would have ended well ends with
// the lost output's code; a run with a code of its own keeps it.
TEST(PlatformWrapper, AStdoutLostBelowIsToldOfOnceAtTheEnd) {
  for (int code : {0, 7}) {
    MemoryPlatform host;
    host.stdoutRoom = 3;
    PlatformWrapper over(host);
    PlatformWrapper overThat(over);
    overThat.writeStdout("screen");
    overThat.writeStdout("more");
    EXPECT_EQ(host.out, "scr");
    EXPECT_TRUE(overThat.stdoutLost().ok()) << "kept below, not here";
    EXPECT_EQ(exitThrough(overThat, code), code == 0 ? kOutputLostExitCode : code);
    EXPECT_EQ(countOf(host.err, "the output could not be written"), 1u) << host.err;
  }
}

// A break is the host's, seen through the wrapper as it arrives there.
TEST(PlatformWrapper, ABreakArrivingBelowIsSeenAbove) {
  MemoryPlatform host;
  PlatformWrapper over(host);
  EXPECT_FALSE(over.breakRequested());
  host.breakAfterReads(0);
  EXPECT_TRUE(over.breakRequested());
}

}  // namespace
}  // namespace dtw
