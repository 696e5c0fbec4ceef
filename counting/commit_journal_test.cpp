#include "counting/commit_journal.h"

#include <gtest/gtest.h>

#include "tests/support/board_files.h"
#include "tests/support/fake_platform.h"

namespace dtw {
namespace {

// A journal of node 7 with these records.
CommitJournal journalWith(std::vector<JournalRecord> records) {
  return {7, makeMarkerRecord("2024-03-01 10:00:00"), std::move(records)};
}

// Puts the journal in dir and runs the recovery on it; the exit code it
// stopped with, or -1.
int recoverFrom(dtw::testing::FakePlatform& host, const std::filesystem::path& dir,
                const CommitJournal& journal) {
  const std::vector<std::uint8_t> bytes = encodeJournal(journal);
  dtw::testing::writeFileBytes(dir / kJournalFileName, std::string(bytes.begin(), bytes.end()));
  Console console;
  openConsole(console, host);
  CountStore counts;
  bindStore(counts, "DW-FILE.DAT");
  return dtw::testing::exitCodeOf([&] { recoverJournal(console, counts); });
}

// A journal appends only right after the store's last record. One whose
// images stand beyond a gap belongs to a store cut or replaced since it was
// written: the run stops before anything is written, and the journal stays
// for the sysop. (Applied, record 0xFFFFFFFF would make a store of 64 GB.)
TEST(CommitJournal, ImagesBeyondTheStoresEndStopTheRecoveryUntouched) {
  using namespace dtw::testing;
  for (std::uint32_t number : {3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(number);
    ScratchDir dir;
    FakePlatform host(dir.path);
    const std::string store = storeFile({{"A.ZIP", 1}, {"B.ZIP", 2}});  // records 0 and 1
    const std::string markers(kMarkerRecordSize * kNodeCount, '\0');
    CommitJournal journal = journalWith({{1, makeDownloadRecord("B.ZIP", 3, 1)},
                                         {2, makeDownloadRecord("C.ZIP", 1, 1)},
                                         {number, makeDownloadRecord("D.ZIP", 1, 1)}});
    writeFileBytes(dir.path / "DW-FILE.DAT", store);
    writeFileBytes(dir.path / kMarkerFileName, markers);

    int code = recoverFrom(host, dir.path, journal);
    if (number == 3) {  // right after C.ZIP, which comes right after the end
      EXPECT_EQ(code, -1);
      EXPECT_EQ(readFileBytes(dir.path / "DW-FILE.DAT").size(), 4 * kDownloadRecordSize);
      continue;
    }
    EXPECT_EQ(code, dos::kReadPastEnd);
    EXPECT_NE(host.out.find("Runtime error 100 at 0024:001C.\r\n"), std::string::npos) << host.out;
    EXPECT_EQ(readFileBytes(dir.path / "DW-FILE.DAT"), store);
    EXPECT_EQ(readFileBytes(dir.path / kMarkerFileName), markers);
    EXPECT_TRUE(std::filesystem::exists(dir.path / kJournalFileName));
  }

  // A store removed since: made anew only for a journal that starts at its
  // first record.
  for (std::uint32_t first : {0u, 1u}) {
    SCOPED_TRACE(first);
    ScratchDir dir;
    FakePlatform host(dir.path);
    CommitJournal journal = journalWith({{first, makeDownloadRecord("A.ZIP", 1, 1)}});

    int code = recoverFrom(host, dir.path, journal);
    EXPECT_EQ(code, first == 0 ? -1 : dos::kReadPastEnd);
    EXPECT_EQ(std::filesystem::exists(dir.path / "DW-FILE.DAT"), first == 0);
  }
}

}  // namespace
}  // namespace dtw
