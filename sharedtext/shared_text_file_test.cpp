/*
 * Runs a shared text file against an in-memory host and checks what it asks of that host and what
 * state it is left in. The host's list of operations shows the mode byte of an open, and planted
 * failures show which fields survive a failed read, close or open. Two tests go on through the log
 * line reader, so that an open is proved by the text it yields.
 */
#include "sharedtext/shared_text_file.h"

#include <gtest/gtest.h>

#include "dos/open_mode.h"
#include "sharedtext/log_line_reader.h"
#include "tests/support/memory_platform.h"

namespace dtw {
namespace {

using namespace dtw::testing;

// Members are destroyed in reverse order: file, which may hold a span over buffer, goes before
// buffer, and context goes before the host it was built on.
struct SharedOpen : ::testing::Test {
  MemoryPlatform host;
  std::unique_ptr<StageContext> context = std::make_unique<StageContext>(host);
  std::array<std::uint8_t, kReadBufferSize> buffer{};
  SharedTextFile file{"LOG.TXT"};

  void writeLog(std::string_view bytes) { host.put("LOG.TXT", bytes); }
};

TEST_F(SharedOpen, TheModeByteOfTheOpenHasNoAccessBits) {
  struct Case {
    std::uint8_t access, sharing, inheritance;
    std::uint8_t shareMode;
    const char* opened;
  };
  // The last case packs to 1 + 16 * 2 + 128 = 0xA1; clearing the access bits for the open leaves
  // 0xA0.
  const Case cases[] = {
      {2, 4, 0, 0x42, "open LOG.TXT mode 40"},  // read access, deny none
      {0, 0, 0, 0x00, "open LOG.TXT mode 00"},
      {2, 3, 0, 0x32, "open LOG.TXT mode 30"},
      {1, 2, 1, 0xA1, "open LOG.TXT mode A0"},
  };
  writeLog("x\r\n");
  for (const Case& c : cases) {
    std::uint8_t mode = openMode(c.access, c.sharing, c.inheritance);
    EXPECT_EQ(mode, c.shareMode);
    ASSERT_TRUE(file.open(host, mode).ok());
    EXPECT_EQ(host.opTexts().back(), c.opened);
    EXPECT_NE(file.handle(), kNoHandle);
    ASSERT_TRUE(file.close(host).ok());
  }
}

TEST_F(SharedOpen, ReadsFillTheCallersBufferAndFailuresLeaveTheFileAsItWas) {
  writeLog("x\r\n");
  ASSERT_TRUE(file.open(host, kBoardTextShareMode).ok());
  file.useReadBuffer(buffer);
  ASSERT_TRUE(file.refill(host).ok());
  EXPECT_EQ(file.filled(), 3u);
  EXPECT_EQ(file.data(), buffer.data());

  // The refill must return before it touches the fill, so the 3 bytes of the first read still
  // count.
  host.failOn(Op::Read, 1, dos::kGeneralFailure, "LOG.TXT");
  EXPECT_EQ(file.refill(host).code, dos::kGeneralFailure);
  EXPECT_EQ(file.filled(), 3u) << "a failed read leaves the buffer as it was";

  host.failOn(Op::Close, 1, dos::kGeneralFailure, "LOG.TXT");
  EXPECT_EQ(file.close(host).code, dos::kGeneralFailure);
  EXPECT_NE(file.handle(), kNoHandle) << "a failed close leaves the file open";
  // The planted failure is spent, so a retry on the kept handle succeeds, and only then is the
  // handle cleared.
  EXPECT_TRUE(file.close(host).ok());
  EXPECT_EQ(file.handle(), kNoHandle);
}

TEST_F(SharedOpen, AFailedOpenLeavesTheFileClosed) {
  // Nothing has been put on the host yet, which makes this open fail.
  HostStatus status = file.open(host, kBoardTextShareMode);
  EXPECT_EQ(status.code, dos::kFileNotFound);
  EXPECT_EQ(file.handle(), kNoHandle);

  // The same file variable opens normally once the file is there.
  writeLog("back\r\n");
  ASSERT_TRUE(file.open(host, kBoardTextShareMode).ok());
  file.useReadBuffer(buffer);
  LineBuffer line;
  EXPECT_EQ(LogLineReader(*context, file).readLine(line), LineEnd::CrLf);
  EXPECT_EQ(line.text(), "back");
  EXPECT_EQ(host.opTexts().back(), "open LOG.TXT mode 40");
}

TEST_F(SharedOpen, LongNamesAreOpenedWhole) {
  // Cut to a DOS length, this name would open the shorter sibling instead.
  std::string deep = "AREA\\" + std::string(80, 'X') + "\\DIR1.TXT";
  // These 79 characters are the 5 of the directory prefix and 74 of the 80 X's. Both names exist,
  // so a shortened open would succeed and only the text read tells them apart.
  std::string cut = deep.substr(0, 79);
  host.put(deep, "whole\r\n");
  host.put(cut, "cut\r\n");
  SharedTextFile whole(deep);
  EXPECT_EQ(whole.name(), deep);
  ASSERT_TRUE(whole.open(host, kBoardTextShareMode).ok());
  whole.useReadBuffer(buffer);
  LineBuffer line;
  LogLineReader(*context, whole).readLine(line);
  EXPECT_EQ(line.text(), "whole");
}

}  // namespace
}  // namespace dtw
