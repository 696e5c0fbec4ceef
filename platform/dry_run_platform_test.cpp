#include "platform/dry_run_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/support/memory_platform.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>

#include "platform/posix_platform.h"
#include "tests/support/scratch_dir.h"
#endif

namespace dtw {
namespace {

using testing::ExitCalled;
using testing::MemoryPlatform;
using testing::Op;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DryRun : ::testing::Test {
  MemoryPlatform host;
  DryRunPlatform kept{host};

  // What the dry run's platform reads at name: its bytes, or "<code N>".
  std::string read(std::string_view name) {
    OpenResult opened = kept.openFile(name, 0);
    if (!opened.status.ok()) return "<code " + std::to_string(opened.status.code) + ">";
    std::string text = readAll(opened.handle);
    EXPECT_TRUE(kept.closeFile(opened.handle).ok());
    return text;
  }
  std::string readAll(FileHandle handle) {
    std::string text;
    std::uint8_t chunk[4];
    for (;;) {
      ReadResult got = kept.readFile(handle, chunk);
      EXPECT_TRUE(got.status.ok());
      text.append(reinterpret_cast<const char*>(chunk), got.count);
      if (got.count < sizeof chunk) return text;
    }
  }
  FileHandle created(std::string_view name, std::string_view text) {
    OpenResult made = kept.createFile(name);
    EXPECT_TRUE(made.status.ok()) << made.status.hostText;
    EXPECT_TRUE(kept.writeFile(made.handle, bytesOf(text)).ok());
    return made.handle;
  }
  // No operation that changes a file reached the host.
  void expectHostUnwritten() {
    for (const testing::Operation& op : host.operations) {
      EXPECT_TRUE(op.op == Op::Open || op.op == Op::Read || op.op == Op::Close ||
                  op.op == Op::Identify || op.op == Op::Links || op.op == Op::Seek ||
                  op.op == Op::Size || op.op == Op::Lock)
          << op.text;
      if (op.op == Op::Open) {
        EXPECT_NE(op.text.find("mode 00"), std::string::npos) << op.text;
      }
    }
  }
};

TEST_F(DryRun, ReadsSeeEveryChangeAndTheHostKeepsItsFiles) {
  host.put("C:\\BBS\\DW-FILE.DAT", "abcdef");
  host.put("C:\\BBS\\OLD.TXT", "old");
  host.put("C:\\BBS\\GONE.TXT", "gone");
  const std::map<std::string, std::string> before = host.files();
  IdentityResult storeBefore = kept.identifyName("DW-FILE.DAT");

  // A write into a host file, through a handle opened for writing.
  OpenResult store = kept.openFile("DW-FILE.DAT", 2);
  ASSERT_TRUE(store.status.ok());
  ASSERT_TRUE(kept.seekFile(store.handle, 2).ok());
  ASSERT_TRUE(kept.writeFile(store.handle, bytesOf("XY")).ok());
  // A file made anew, then renamed over another.
  FileHandle made = created("C:\\BBS\\NEW.TMP", "brand new");
  ASSERT_TRUE(kept.closeFile(made).ok());
  ASSERT_TRUE(kept.replaceFile("C:\\BBS\\NEW.TMP", "C:\\BBS\\OLD.TXT").ok());
  ASSERT_TRUE(kept.renameOver("C:\\BBS\\OLD.TXT", "C:\\BBS\\MOVED.TXT").ok());
  ASSERT_TRUE(kept.eraseFile("C:\\BBS\\GONE.TXT").ok());
  ASSERT_TRUE(kept.syncTogether(std::vector<std::string>{"C:\\BBS\\MOVED.TXT"}).status.ok());

  EXPECT_EQ(read("C:\\BBS\\DW-FILE.DAT"), "abXYef");
  EXPECT_EQ(read("C:\\BBS\\MOVED.TXT"), "brand new");
  EXPECT_EQ(read("C:\\BBS\\OLD.TXT"), "<code 2>");
  EXPECT_EQ(read("C:\\BBS\\NEW.TMP"), "<code 2>");
  EXPECT_EQ(read("C:\\BBS\\GONE.TXT"), "<code 2>");
  EXPECT_EQ(kept.identifyName("C:\\BBS\\GONE.TXT").status.code, dos::kFileNotFound);
  EXPECT_EQ(kept.identifyName("C:\\BBS\\MOVED.TXT").identity.size, 9u);

  // The store is the same file in a new state, as after a write in place.
  IdentityResult storeAfter = kept.identifyFile(store.handle);
  EXPECT_EQ(storeAfter.identity.inode, storeBefore.identity.inode);
  EXPECT_EQ(storeAfter.identity.size, 6u);
  EXPECT_FALSE(sameFileUnchanged(storeAfter.identity, storeBefore.identity));

  EXPECT_EQ(kept.keptState("C:\\BBS\\DW-FILE.DAT"), DryRunPlatform::Kept::Written);
  EXPECT_EQ(kept.keptState("C:\\BBS\\GONE.TXT"), DryRunPlatform::Kept::Erased);
  EXPECT_EQ(kept.keptState("C:\\BBS\\NOTHING.TXT"), DryRunPlatform::Kept::Untouched);
  EXPECT_EQ(host.files(), before);
  expectHostUnwritten();
}

TEST_F(DryRun, OpenFilesFollowTheirFileAsOnTheHost) {
  host.put("C:\\BBS\\A.TXT", "1234");
  // Opened for reading before the file is written to: it reads the writes,
  // from where it had come to in the host's file.
  OpenResult reader = kept.openFile("A.TXT", 0);
  ASSERT_TRUE(reader.status.ok());
  std::uint8_t head[4];
  ASSERT_EQ(kept.readFile(reader.handle, head).count, 4u);
  FileHandle writer = created("A.TXT", "abcdefgh");
  EXPECT_EQ(readAll(reader.handle), "efgh");
  // An erased or replaced file stays readable while it is open.
  ASSERT_TRUE(kept.seekFile(reader.handle, 0).ok());
  ASSERT_TRUE(kept.eraseFile("A.TXT").ok());
  EXPECT_EQ(readAll(reader.handle), "abcdefgh");
  EXPECT_TRUE(kept.writeFile(writer, bytesOf("!")).ok());
  EXPECT_EQ(kept.fileSize(writer).size, 9u);
  // A create over a file the run made keeps it as the same file.
  FileHandle again = created("B.TXT", "one");
  FileIdentity first = kept.identifyFile(again).identity;
  FileHandle over = created("B.TXT", "two");
  EXPECT_EQ(kept.identifyFile(over).identity.inode, first.inode);
  EXPECT_EQ(read("B.TXT"), "two");
  EXPECT_EQ(host.text("C:\\BBS\\A.TXT"), "1234");
  EXPECT_FALSE(host.find("C:\\BBS\\B.TXT"));
  expectHostUnwritten();
}

// Each fails as the run would meet it on the host.
TEST_F(DryRun, RefusesWhatTheHostWouldRefuse) {
  host.makeDirectory("C:\\BBS\\DIR");
  host.put("C:\\BBS\\RO.TXT", "x");
  struct Refusal {
    const char* what;
    int code;
    int expected;
  };
  OpenResult readOnly = kept.openFile("RO.TXT", 0);
  const Refusal cases[] = {
      {"create in a missing folder", kept.createFile("C:\\BBS\\NONE\\X.TXT").status.code,
       dos::kPathNotFound},
      {"create over a directory", kept.createFile("C:\\BBS\\DIR").status.code, dos::kAccessDenied},
      {"erase of a missing file", kept.eraseFile("C:\\BBS\\NONE.TXT").code, dos::kFileNotFound},
      {"erase of a directory", kept.eraseFile("C:\\BBS\\DIR").code, dos::kAccessDenied},
      {"rename of a missing file", kept.replaceFile("MISSING.NEW", "RO.TXT").code,
       dos::kFileNotFound},
      {"rename over a directory", kept.renameOver("RO.TXT", "C:\\BBS\\DIR").code,
       dos::kAccessDenied},
      {"write on a file opened for reading", kept.writeFile(readOnly.handle, bytesOf("y")).code,
       dos::kAccessDenied},
      {"open for writing of a missing file", kept.openFile("NONE.TXT", 2).status.code,
       dos::kFileNotFound},
  };
  for (const Refusal& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  EXPECT_EQ(read("RO.TXT"), "x");
  expectHostUnwritten();
}

TEST_F(DryRun, TheLockAndTheExitAreTheHosts) {
  ASSERT_TRUE(kept.lockExclusive("DW-FILE.LCK").ok());
  EXPECT_TRUE(host.find("C:\\BBS\\DW-FILE.LCK"));
  int exitCode = -1;
  try {
    kept.exitProcess(7);
  } catch (const ExitCalled& exit) {
    exitCode = exit.code;
  }
  EXPECT_EQ(exitCode, 7);
}

// Each change the host refuses is refused in its words before anything is
// kept: the status the host's own operation then gives, code, path and
// text; what the host allows goes on.
TEST_F(DryRun, AChangeTheHostRefusesFailsAsTheHostsOwnOperation) {
  host.put("C:\\BBS\\LOCKED\\OLD.TXT", "old");
  host.put("C:\\BBS\\LOCKED\\NEW.TMP", "new");
  host.put("C:\\BBS\\FREE\\RO.TXT", "read only");
  host.put("C:\\BBS\\FREE\\NEW.TMP", "new");
  host.put("D:\\CD\\FILE.TXT", "on a read-only drive");
  host.makeFolderUnwritable("C:\\BBS\\LOCKED");
  host.makeReadOnly("C:\\BBS\\FREE\\RO.TXT");
  host.makeDriveReadOnly('D');
  struct Change {
    const char* name;
    std::function<HostStatus(Platform&)> make;
    bool refused;
  };
  const Change changes[] = {
      {"a new file in a folder it cannot change",
       [](Platform& on) { return on.createNewFile("LOCKED\\MADE.NEW").status; }, true},
      {"a file written over where it may write the file",
       [](Platform& on) { return on.createFile("LOCKED\\OLD.TXT").status; }, false},
      {"an erase in a folder it cannot change",
       [](Platform& on) { return on.eraseFile("LOCKED\\OLD.TXT"); }, true},
      {"a replace in a folder it cannot change",
       [](Platform& on) { return on.replaceFile("LOCKED\\NEW.TMP", "LOCKED\\OLD.TXT"); }, true},
      {"a read-only file opened for writing",
       [](Platform& on) { return on.openFile("FREE\\RO.TXT", 2).status; }, true},
      {"a read-only file made anew",
       [](Platform& on) { return on.createFile("FREE\\RO.TXT").status; }, true},
      {"a read-only file replaced",
       [](Platform& on) { return on.renameOver("FREE\\NEW.TMP", "FREE\\RO.TXT"); }, false},
      {"a file made on a read-only drive",
       [](Platform& on) { return on.createFile("D:\\CD\\MADE.NEW").status; }, true},
      {"an erase on a read-only drive",
       [](Platform& on) { return on.eraseFile("D:\\CD\\FILE.TXT"); }, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    DryRunPlatform fresh(host);
    HostStatus predicted = change.make(fresh);
    EXPECT_EQ(predicted.ok(), !change.refused) << predicted.hostText;
    const std::map<std::string, std::string> before = host.files();
    HostStatus done = change.make(host);
    EXPECT_EQ(predicted.code, done.code);
    EXPECT_EQ(predicted.hostPath, done.hostPath);
    EXPECT_EQ(predicted.hostText, done.hostText);
    // The host's own operation is made only here, on a disk the case
    // leaves as it found it.
    for (const auto& [name, bytes] : before) host.put(name, bytes);
  }
}

#ifndef _WIN32
// On a case-sensitive disk a name spelled otherwise finds the file the run
// made, as it finds a file on the disk; a second spelling the disk itself
// holds stays the disk's own file.
TEST(DryRunOnDisk, NamesTheRunMadeAreFoundWhateverTheirCase) {
  testing::ScratchDir dir;
  testing::writeFileBytes(dir.path / "files/DIR1.txt", "lower");
  testing::writeFileBytes(dir.path / "files/DIR1.TXT", "upper");
  PosixPlatform disk(dir.path.string());
  DryRunPlatform kept(disk);
  auto readAll = [&](std::string_view name) {
    OpenResult opened = kept.openFile(name, 0);
    if (!opened.status.ok()) return "<code " + std::to_string(opened.status.code) + ">";
    std::uint8_t bytes[64];
    ReadResult got = kept.readFile(opened.handle, bytes);
    EXPECT_TRUE(kept.closeFile(opened.handle).ok());
    return std::string(reinterpret_cast<const char*>(bytes), got.count);
  };

  OpenResult made = kept.createNewFile("files\\utilDIR1.NEW");
  ASSERT_TRUE(made.status.ok()) << made.status.hostText;
  ASSERT_TRUE(kept.writeFile(made.handle, bytesOf("new")).ok());
  ASSERT_TRUE(kept.closeFile(made.handle).ok());
  EXPECT_EQ(kept.createNewFile("files\\UTILDIR1.NEW").status.code, dos::kFileExists);
  EXPECT_EQ(readAll("FILES\\utildir1.new"), "new");
  EXPECT_EQ(kept.keptState("files\\UtilDir1.New"), DryRunPlatform::Kept::Written);

  // Moved to a name of its own, it is found there in any spelling, and gone
  // from where it was.
  ASSERT_TRUE(kept.renameOver("files\\UTILDIR1.NEW", "files\\utilDIR1.TXT").ok());
  EXPECT_EQ(readAll("files\\UTILDIR1.TXT"), "new");
  EXPECT_EQ(readAll("files\\utilDIR1.NEW"), "<code 2>");

  OpenResult lower = kept.openFile("files\\DIR1.txt", 2);
  ASSERT_TRUE(lower.status.ok());
  ASSERT_TRUE(kept.writeFile(lower.handle, bytesOf("LOWER")).ok());
  ASSERT_TRUE(kept.closeFile(lower.handle).ok());
  EXPECT_EQ(readAll("files\\DIR1.txt"), "LOWER");
  EXPECT_EQ(readAll("files\\DIR1.TXT"), "upper");

  std::size_t onDisk = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path / "files")) {
    (void)entry;
    ++onDisk;
  }
  EXPECT_EQ(onDisk, 2u);
  EXPECT_EQ(testing::readFileBytes(dir.path / "files/DIR1.txt"), "lower");
}

// A name that climbs out of the working directory and back in is the file
// the plain name is: what the run made through one it finds through the
// other, as on the disk.
TEST(DryRunOnDisk, ANameThroughDotDotIsTheFileOfThePlainName) {
  testing::ScratchDir dir;
  testing::writeFileBytes(dir.path / "BBS/files/DIR1.txt", "listing");
  PosixPlatform disk((dir.path / "BBS").string());
  DryRunPlatform kept(disk);
  OpenResult made = kept.createNewFile("files\\DIR1.NEW");
  ASSERT_TRUE(made.status.ok()) << made.status.hostText;
  ASSERT_TRUE(kept.closeFile(made.handle).ok());
  EXPECT_EQ(kept.createNewFile("..\\BBS\\files\\DIR1.NEW").status.code, dos::kFileExists);
  EXPECT_EQ(kept.keptState("..\\BBS\\FILES\\dir1.new"), DryRunPlatform::Kept::Written);
  ASSERT_TRUE(kept.renameOver("..\\BBS\\files\\DIR1.NEW", "files\\DIR1.txt").ok());
  EXPECT_EQ(kept.keptState("files\\DIR1.NEW"), DryRunPlatform::Kept::Erased);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "BBS/files/DIR1.NEW"));
}

// Under a file-size limit (ulimit -f) a write that would take a file past
// it fails as on the host, with the code of a full disk, however much the
// disk has free.
TEST(DryRunOnDisk, AWriteBeyondTheFileSizeLimitFailsAsOnTheHost) {
  testing::ScratchDir dir;
  PosixPlatform disk(dir.path.string());
  DryRunPlatform kept(disk);
  struct rlimit was;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  if (was.rlim_max != RLIM_INFINITY && was.rlim_max < 8192) GTEST_SKIP() << "a lower hard limit";
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = was;
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string upTo(4096, 'x');
  auto writeTwice = [&](Platform& platform, std::string_view name) {
    OpenResult made = platform.createNewFile(name);
    EXPECT_TRUE(made.status.ok()) << made.status.hostText;
    EXPECT_TRUE(platform.writeFile(made.handle, bytesOf(upTo)).ok());
    HostStatus beyond = platform.writeFile(made.handle, bytesOf("y"));
    EXPECT_TRUE(platform.closeFile(made.handle).ok());
    return beyond;
  };
  HostStatus onHost = writeTwice(disk, "HOST.NEW");
  HostStatus dry = writeTwice(kept, "DRY.NEW");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
  std::signal(SIGXFSZ, oldSignal);

  EXPECT_EQ(onHost.code, dos::kDiskWriteError) << onHost.hostText;
  EXPECT_EQ(dry.code, onHost.code) << dry.hostText;
  EXPECT_EQ(dry.hostText, onHost.hostText);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "DRY.NEW"));
}
#endif

}  // namespace
}  // namespace dtw
