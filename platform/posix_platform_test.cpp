#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/host_folder_reads.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"

namespace dtw {
namespace {

using testing::ScopedEnvironment;
using testing::ScratchDir;
using testing::writeFileBytes;

// Twelve file areas of two listings each, and CONFER.CFG, under drive-c.
void layAreas(const std::filesystem::path& root) {
  for (int area = 1; area <= 12; ++area) {
    std::string folder = "drive-c/files/area" + std::to_string(area);
    writeFileBytes(root / folder / "DIR1.TXT", "a");
    writeFileBytes(root / folder / "DIR2.TXT", "b");
  }
  writeFileBytes(root / "drive-c/bbs/CONFER.CFG", "c");
}

struct NameMapping : ::testing::Test {
  ScratchDir dir;
  std::string root = dir.path.string();
  // Each name alone, as a run's first name: nothing known of any folder.
  HostName resolve(std::string_view name) {
    KnownFolders nothingKnown;
    return resolveDosName(
        name, root,
        [this](char letter) -> std::string {
          if (letter == 'C') return root + "/drive-c";
          return {};
        },
        nothingKnown);
  }
};

TEST_F(NameMapping, DrivesSeparatorsAndRelativeNames) {
  std::filesystem::create_directories(dir.path / "drive-c/BBS");
  EXPECT_EQ(resolve("C:\\BBS\\udlog3.txt").path, root + "/drive-c/BBS/udlog3.txt");
  EXPECT_EQ(resolve("c:BBS/udlog3.txt").path, root + "/drive-c/BBS/udlog3.txt");
  EXPECT_EQ(resolve("DW-FILE.DAT").path, root + "/DW-FILE.DAT");
  EXPECT_EQ(resolve("\\tmp\\x").path, "/tmp/x");
  EXPECT_EQ(resolve("D:\\FILES\\DIR1.txt").code, dos::kPathNotFound);
}

TEST_F(NameMapping, ComponentsAreFoundWhateverTheirCase) {
  writeFileBytes(dir.path / "Files/Util/DIR1.TXT", "x");
  EXPECT_EQ(resolve("FILES\\UTIL\\DIR1.txt").path, root + "/Files/Util/DIR1.TXT");
  // A component that matches nothing keeps its spelling: that is what a
  // create makes.
  EXPECT_EQ(resolve("files\\util\\DIR1.NEW").path, root + "/Files/Util/DIR1.NEW");
  EXPECT_EQ(resolve("Files\\Util\\DIR1.TXT").path, root + "/Files/Util/DIR1.TXT");
  EXPECT_EQ(resolve("files\\..\\Files\\util\\dir1.txt").path, root + "/Files/Util/DIR1.TXT");
  // Below a file nothing is looked for: the name stays as spelled.
  EXPECT_EQ(resolve("files\\util\\dir1.txt\\x").path, root + "/Files/Util/DIR1.TXT/x");
}

TEST_F(NameMapping, ExactSpellingWinsThenTheSmallestMatch) {
  writeFileBytes(dir.path / "dir1.txt", "a");
  writeFileBytes(dir.path / "DIR1.txt", "b");
  writeFileBytes(dir.path / "Dir1.txt", "c");
  EXPECT_EQ(resolve("Dir1.txt").path, root + "/Dir1.txt");
  EXPECT_EQ(resolve("DIR1.TXT").path, root + "/DIR1.txt");
  EXPECT_EQ(resolve("dir1.TXT").path, root + "/DIR1.txt");
  writeFileBytes(dir.path / "DIR2.TXT", "d");
  writeFileBytes(dir.path / "dir2.txt", "e");
  EXPECT_EQ(resolve("Dir2.txt").path, root + "/DIR2.TXT");
}

TEST_F(NameMapping, NulInANameIsRefusedNotCut) {
  writeFileBytes(dir.path / "DIR1.TXT", "x");
  HostName name = resolve(std::string_view("DIR1.TXT\0.NEW", 13));
  EXPECT_EQ(name.code, dos::kPathNotFound);
  EXPECT_EQ(name.why, "a NUL byte in the name");
  EXPECT_EQ(resolve("D:\\FILES\\DIR1.TXT").why, "DOSDRIVE_D is not set");
}

// "." is the same folder and ".." the one above, taken from the name as DOS
// takes them; on a drive never above its root, which is all of the drive.
TEST_F(NameMapping, DotsStayWithinTheDrive) {
  std::filesystem::create_directories(dir.path / "drive-c/BBS");
  std::filesystem::create_directories(dir.path / "OUTSIDE");
  const std::string c = root + "/drive-c";
  struct Case {
    std::string_view name;
    std::string path;  // empty: refused with code 3
  } cases[] = {
      {"C:\\..\\..\\OUTSIDE\\DIR1.TXT", ""},
      {"C:\\..\\drive-c\\BBS\\DIR1.TXT", ""},
      {"C:\\BBS\\..\\..\\OUTSIDE\\DIR1.TXT", ""},
      {"C:..\\DIR1.TXT", ""},
      {"C:\\BBS\\.\\..\\..", ""},
      {"C:\\..", ""},
      {"C:\\BBS\\..\\BBS\\.\\DIR1.TXT", c + "/BBS/DIR1.TXT"},
      {"C:\\BBS\\..", c},
      {"C:\\.\\BBS\\.", c + "/BBS"},
      {"C:\\GONE\\..\\BBS\\DIR1.TXT", c + "/BBS/DIR1.TXT"},
      {"C:\\BBS\\x\\y\\..\\..\\DIR1.TXT", c + "/BBS/DIR1.TXT"},
      // Below the current folder or in a host path there is no drive root:
      // what the name cannot take back is the host's to follow, as ever.
      {"..\\OUTSIDE\\DIR1.TXT", root + "/../OUTSIDE/DIR1.TXT"},
      {"BBS\\..\\..\\DIR1.TXT", root + "/../DIR1.TXT"},
      {".\\OUTSIDE\\.\\DIR1.TXT", root + "/OUTSIDE/DIR1.TXT"},
      {"\\tmp\\..\\tmp\\x", "/tmp/x"},
  };
  for (const Case& each : cases) {
    HostName name = resolve(each.name);
    if (each.path.empty()) {
      EXPECT_EQ(name.code, dos::kPathNotFound) << each.name << " came to " << name.path;
      EXPECT_EQ(name.why, "a \"..\" above the root of drive C:") << each.name;
    } else {
      EXPECT_EQ(name.code, dos::kOk) << each.name;
      EXPECT_EQ(name.path, each.path) << each.name;
    }
  }
}

// The folder reads of a night, through the resolver and the run's cache of
// folders as the platform keeps it: a board whose host folders are spelled
// in lower case, named in upper case, reads each folder once a run, a name
// spelled as on disk costs no read, and what the run itself makes, renames
// and removes is known without reading the folder again.
struct FolderReads : ::testing::Test {
  ScratchDir dir;
  std::string root = dir.path.string();
  KnownFolders known;
  std::size_t readsBefore = testing::hostFolderReads();

  // The folders listed on the host since the test began.
  std::size_t folderReads() const { return testing::hostFolderReads() - readsBefore; }

  HostName resolve(std::string_view name, Lookup lookup = Lookup::Check) {
    return resolveDosName(
        name, root, [this](char) { return root + "/drive-c"; }, known, lookup);
  }

  // Each listing found, its .NEW made beside it and renamed over it, as
  // the platform notes them.
  void night() {
    EXPECT_EQ(resolve("C:\\BBS\\CONFER.CFG", Lookup::TrustKnown).code, dos::kOk);
    for (int area = 1; area <= 12; ++area) {
      std::string listings = "C:\\FILES\\AREA" + std::to_string(area) + "\\";
      for (const char* stem : {"DIR1", "DIR2"}) {
        std::string read = resolve(listings + stem + ".txt").path;
        std::string made = resolve(listings + stem + ".NEW").path;
        writeFileBytes(made, "new");
        known.noteCreated(made, CreatedAs{});
        std::filesystem::rename(made, read);
        known.noteRenamed(made, read);
      }
    }
  }
};

TEST_F(FolderReads, ANightReadsEachFolderOnceAndTheNextNoneAgain) {
  layAreas(dir.path);
  night();
  // drive-c (for BBS and FILES), files (for the areas), and each area for
  // its first .NEW (is one there in another spelling?).
  EXPECT_EQ(folderReads(), 2u + 12u);
  night();
  EXPECT_EQ(folderReads(), 2u + 12u);
}

TEST_F(FolderReads, ANameSpelledAsOnDiskCostsNoRead) {
  layAreas(dir.path);
  EXPECT_EQ(resolve("C:\\files\\area3\\DIR1.TXT").path, root + "/drive-c/files/area3/DIR1.TXT");
  EXPECT_EQ(resolve("C:\\bbs\\CONFER.CFG").path, root + "/drive-c/bbs/CONFER.CFG");
  EXPECT_EQ(folderReads(), 0u);
}

TEST_F(FolderReads, WhatTheRunMakesRenamesAndRemovesIsKnownWithoutARead) {
  writeFileBytes(dir.path / "Files/Dir1.txt", "old");
  EXPECT_EQ(resolve("FILES\\DIR1.TXT").path, root + "/Files/Dir1.txt");
  std::size_t reads = folderReads();
  std::string made = resolve("FILES\\DIR1.NEW").path;
  writeFileBytes(made, "new");
  known.noteCreated(made, CreatedAs{0644, 1, 2});
  EXPECT_EQ(resolve("files\\dir1.new").path, root + "/Files/DIR1.NEW");
  ASSERT_NE(known.madeAs(made), nullptr);
  EXPECT_EQ(known.madeAs(made)->gid, 2u);
  std::filesystem::rename(made, dir.path / "Files/Dir1.txt");
  known.noteRenamed(made, root + "/Files/Dir1.txt");
  EXPECT_EQ(known.madeAs(made), nullptr);
  // Gone: a create would make the spelling it is given, with no look.
  EXPECT_TRUE(resolve("FILES\\dir1.NEW").missing);
  EXPECT_EQ(resolve("FILES\\dir1.NEW").path, root + "/Files/dir1.NEW");
  std::filesystem::remove(dir.path / "Files/Dir1.txt");
  known.noteRemoved(root + "/Files/Dir1.txt");
  EXPECT_TRUE(resolve("FILES\\DIR1.TXT").missing);
  EXPECT_EQ(folderReads(), reads);
}

// What the run learns of the host folders it reads, through the platform.
// A board whose host folders are spelled in lower case, as a DOS emulator
// makes them, names them in upper case: the names the run makes, renames
// and removes are spelled as the folders hold them, and what others change
// meanwhile is found.
struct FolderSpellingsOfARun : ::testing::Test {
  ScratchDir dir;
  ScopedEnvironment driveC{"DOSDRIVE_C", (dir.path / "drive-c").string()};
  PosixPlatform host{dir.path.string()};

  // The board's areas, and the store.
  void layBoard() {
    layAreas(dir.path);
    writeFileBytes(dir.path / "DW-FILE.DAT", "d");
  }

  // The files of a night's run: the store, CONFER.CFG, and each listing
  // read and replaced by its .NEW.
  void night() {
    EXPECT_TRUE(host.openFile("DW-FILE.DAT", 0).status.ok());
    EXPECT_TRUE(host.openFile("C:\\BBS\\CONFER.CFG", 0).status.ok());
    for (int area = 1; area <= 12; ++area) {
      std::string listings = "C:\\FILES\\AREA" + std::to_string(area) + "\\";
      for (const char* stem : {"DIR1", "DIR2"}) {
        OpenResult read = host.openFile(listings + stem + ".txt", 0);
        ASSERT_TRUE(read.status.ok()) << listings << stem;
        ASSERT_TRUE(host.closeFile(read.handle).ok());
        OpenResult made = host.createFile(listings + stem + ".NEW");
        ASSERT_TRUE(made.status.ok()) << listings << stem;
        ASSERT_TRUE(host.closeFile(made.handle).ok());
        ASSERT_TRUE(host.replaceFile(listings + stem + ".NEW", listings + stem + ".TXT").ok());
      }
    }
  }

  // The names in the folder Files, sorted.
  std::vector<std::string> filesFolder() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "Files"))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  void create(std::string_view name, std::string_view bytes) {
    OpenResult made = host.createFile(name);
    ASSERT_TRUE(made.status.ok()) << name;
    ASSERT_TRUE(
        host.writeFile(made.handle,
                       std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            .ok());
    ASSERT_TRUE(host.closeFile(made.handle).ok());
  }

  // Files/Dir1.txt, with the folder read by the run.
  void readFilesFolder() {
    writeFileBytes(dir.path / "Files/Dir1.txt", "old");
    EXPECT_EQ(host.hostPathOf("FILES\\DIR1.TXT"), (dir.path / "Files/Dir1.txt").string());
  }
};

TEST_F(FolderSpellingsOfARun, TwoNightsLeaveOneSpellingOfEachListing) {
  layBoard();
  night();
  night();
  for (int area = 1; area <= 12; ++area) {
    std::filesystem::path folder = dir.path / ("drive-c/files/area" + std::to_string(area));
    EXPECT_TRUE(std::filesystem::exists(folder / "DIR1.TXT"));
    EXPECT_FALSE(std::filesystem::exists(folder / "DIR1.NEW"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
  }
}

TEST_F(FolderSpellingsOfARun, WhatTheRunMakesReplacesAndErasesIsKnown) {
  readFilesFolder();
  create("FILES\\DIR1.NEW", "new");
  EXPECT_EQ(host.hostPathOf("files\\dir1.new"), (dir.path / "Files/DIR1.NEW").string());
  ASSERT_TRUE(host.replaceFile("files\\Dir1.New", "FILES\\DIR1.TXT").ok());
  EXPECT_EQ(filesFolder(), std::vector<std::string>{"Dir1.txt"});
  EXPECT_EQ(testing::readFileBytes(dir.path / "Files/Dir1.txt"), "new");
  // DIR1.NEW is gone: a create makes the spelling it is given.
  create("FILES\\dir1.NEW", "again");
  EXPECT_EQ(filesFolder(), (std::vector<std::string>{"Dir1.txt", "dir1.NEW"}));
  ASSERT_TRUE(host.eraseFile("FILES\\DIR1.NEW").ok());
  EXPECT_EQ(host.openFile("FILES\\DIR1.NEW", 0).status.code, dos::kFileNotFound);
  create("FILES\\DIR1.NEW", "third");
  EXPECT_EQ(filesFolder(), (std::vector<std::string>{"DIR1.NEW", "Dir1.txt"}));
}

// A node writes a file the folder did not hold when it was read: the run
// opens that file, and never makes a second spelling beside it.
TEST_F(FolderSpellingsOfARun, AFileOthersMakeAfterTheReadIsFound) {
  readFilesFolder();
  writeFileBytes(dir.path / "Files/TOPDOWNS.NEW", "node");
  writeFileBytes(dir.path / "Files/udlog3.txt", "node");
  EXPECT_EQ(host.hostPathOf("files\\topdowns.new"), (dir.path / "Files/TOPDOWNS.NEW").string());
  create("FILES\\UDLOG3.TXT", "ours");
  EXPECT_EQ(testing::readFileBytes(dir.path / "Files/udlog3.txt"), "ours");
  EXPECT_EQ(filesFolder(), (std::vector<std::string>{"Dir1.txt", "TOPDOWNS.NEW", "udlog3.txt"}));
}

// What stood in a folder when the run read it is all the entry at a name
// and an exclusive create look for there: a leftover listed then is found
// in its spelling; a name listed in none costs no look, and one made since
// at that very name is found once the create meets it, never written over.
TEST_F(FolderSpellingsOfARun, TheEntryAtANameAndAnExclusiveCreateTakeTheFolderRead) {
  writeFileBytes(dir.path / "Files/dir1.new", "left");
  readFilesFolder();
  IdentityResult left = host.identifyEntry("FILES\\DIR1.NEW");
  ASSERT_TRUE(left.status.ok());
  EXPECT_EQ(left.identity.size, 4u);
  EXPECT_EQ(host.createNewFile("FILES\\DIR1.NEW").status.code, dos::kFileExists);

  writeFileBytes(dir.path / "Files/DIR2.NEW", "node");
  EXPECT_EQ(host.identifyEntry("FILES\\DIR2.NEW").status.code, dos::kFileNotFound);
  EXPECT_EQ(host.createNewFile("FILES\\DIR2.NEW").status.code, dos::kFileExists);
  EXPECT_EQ(testing::readFileBytes(dir.path / "Files/DIR2.NEW"), "node");
  IdentityResult found = host.identifyEntry("FILES\\DIR2.NEW");
  ASSERT_TRUE(found.status.ok());
  EXPECT_EQ(found.identity.size, 4u);

  OpenResult made = host.createNewFile("FILES\\DIR3.NEW");
  ASSERT_TRUE(made.status.ok());
  ASSERT_TRUE(host.closeFile(made.handle).ok());
  EXPECT_TRUE(host.identifyEntry("files\\dir3.new").status.ok());
  EXPECT_EQ(filesFolder(),
            (std::vector<std::string>{"DIR2.NEW", "DIR3.NEW", "Dir1.txt", "dir1.new"}));
}

// The sysop renames a file the run knows: it is found in its new spelling,
// also by the operations that try the spelling the run knows first and find
// it gone: an open, an identity, a link.
TEST_F(FolderSpellingsOfARun, AFileOthersRenameIsFoundInItsNewSpelling) {
  readFilesFolder();
  std::filesystem::rename(dir.path / "Files/Dir1.txt", dir.path / "Files/DIR1.txt");
  EXPECT_EQ(host.hostPathOf("FILES\\dir1.txt"), (dir.path / "Files/DIR1.txt").string());
  EXPECT_EQ(filesFolder(), std::vector<std::string>{"DIR1.txt"});
  std::filesystem::rename(dir.path / "Files/DIR1.txt", dir.path / "Files/dir1.TXT");
  OpenResult read = host.openFile("FILES\\DIR1.TXT", 0);
  ASSERT_TRUE(read.status.ok());
  EXPECT_EQ(host.identifyFile(read.handle).identity.size, 3u);
  ASSERT_TRUE(host.closeFile(read.handle).ok());
  std::filesystem::rename(dir.path / "Files/dir1.TXT", dir.path / "Files/Dir1.Txt");
  IdentityResult found = host.identifyName("FILES\\DIR1.TXT");
  ASSERT_TRUE(found.status.ok());
  EXPECT_EQ(found.identity.size, 3u);
  std::filesystem::rename(dir.path / "Files/Dir1.Txt", dir.path / "Files/Dir1.old");
  std::filesystem::create_symlink("Dir1.old", dir.path / "Files/dIR1.txt");
  ResolvedName link = host.resolveLinks("FILES\\DIR1.TXT");
  EXPECT_TRUE(link.isLink);
  EXPECT_EQ(link.name, (dir.path / "Files/Dir1.old").string());
  std::filesystem::remove(dir.path / "Files/dIR1.txt");
  EXPECT_EQ(host.identifyName("FILES\\DIR1.TXT").status.code, dos::kFileNotFound);
  EXPECT_FALSE(host.resolveLinks("FILES\\DIR1.TXT").isLink);
}

// The identity of a handle is what the file is now: the one its open found
// serves only until the run writes through it.
TEST(PosixFiles, AHandlesIdentityFollowsTheRunsWrites) {
  ScratchDir dir;
  PosixPlatform host(dir.path.string());
  OpenResult made = host.createFile("NEW.TXT");
  ASSERT_TRUE(made.status.ok());
  IdentityResult empty = host.identifyFile(made.handle);
  ASSERT_TRUE(empty.status.ok());
  EXPECT_EQ(empty.identity.size, 0u);
  EXPECT_TRUE(empty.identity.regular);
  const std::uint8_t bytes[] = {'a', 'b', 'c', 'd'};
  ASSERT_TRUE(host.writeFile(made.handle, bytes).ok());
  EXPECT_EQ(host.identifyFile(made.handle).identity.size, 4u);
  ASSERT_TRUE(host.closeFile(made.handle).ok());
  OpenResult read = host.openFile("NEW.TXT", 0);
  ASSERT_TRUE(read.status.ok());
  IdentityResult opened = host.identifyFile(read.handle);
  EXPECT_EQ(opened.identity.size, 4u);
  EXPECT_EQ(opened.identity.inode, empty.identity.inode);
  writeFileBytes(dir.path / "NEW.TXT", "longer now");
  EXPECT_EQ(host.identifyFile(read.handle).identity.size, 10u);
  ASSERT_TRUE(host.closeFile(read.handle).ok());
}

// A FIFO, a device or a socket in the place of a file is refused with code
// 5 at once: an open of a FIFO that no node writes to would never return.
TEST(PosixFiles, FilesThatAreNotFilesAreRefusedWithoutWaiting) {
  ScratchDir dir;
  PosixPlatform host(dir.path.string());
  ASSERT_EQ(::mkfifo((dir.path / "udlog3.txt").c_str(), 0644), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = (dir.path / "DIR1.TXT").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string_view name;
    std::uint8_t mode;
    std::string what;
  } cases[] = {
      {"udlog3.txt", 0x40, "not a regular file (a FIFO)"},
      {"UDLOG3.TXT", 0x42, "not a regular file (a FIFO)"},
      {"udlog3.txt", 0x41, "not a regular file (a FIFO)"},
      {"DIR1.TXT", 0x40, "not a regular file (a socket)"},
      {"\\dev\\null", 0x40, "not a regular file (a character device)"},
  };
  for (const Case& each : cases) {
    OpenResult opened = host.openFile(each.name, each.mode);
    EXPECT_EQ(opened.handle, kNoHandle) << each.name;
    EXPECT_EQ(opened.status.code, dos::kAccessDenied) << each.name;
    EXPECT_EQ(opened.status.hostText, each.what) << each.name;
    EXPECT_TRUE(opened.status.specialFile) << each.name;
  }
  OpenResult made = host.createFile("UDLOG3.TXT");
  EXPECT_EQ(made.status.code, dos::kAccessDenied);
  EXPECT_TRUE(made.status.specialFile);
  // A directory is refused as before, and is no special file.
  std::filesystem::create_directory(dir.path / "SUB");
  EXPECT_FALSE(host.openFile("SUB", 0).status.specialFile);
  ::close(listening);
}

TEST(PosixFiles, ADriveWithNoMappingSaysWhichVariableIsMissing) {
  ScratchDir dir;
  ScopedEnvironment noDriveQ("DOSDRIVE_Q", std::nullopt);
  PosixPlatform host(dir.path.string());
  OpenResult opened = host.openFile("Q:\\BBS\\CONFER.CFG", 0);
  EXPECT_EQ(opened.status.code, dos::kPathNotFound);
  EXPECT_EQ(opened.status.hostText, "DOSDRIVE_Q is not set");
  EXPECT_EQ(opened.status.hostPath, "Q:\\BBS\\CONFER.CFG");
  EXPECT_EQ(host.createFile(std::string_view("DW-FILE.DAT\0", 12)).status.hostText,
            "a NUL byte in the name");
}

TEST(ErrnoMapping, EachHostErrorHasItsDosCode) {
  struct Case {
    int error;
    int code;
  } cases[] = {{ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},  {EACCES, 5},   {EPERM, 5},
               {EISDIR, 5},   {EMFILE, 4},       {ENFILE, 4}, {EROFS, 150},  {ENOSPC, 101},
               {EDQUOT, 101}, {EIO, 162},        {EBUSY, 32}, {ETXTBSY, 32}, {EAGAIN, 162},
               {ENOMEM, 8},   {EEXIST, 80}};
  for (const Case& c : cases) EXPECT_EQ(dosCodeFromErrno(c.error, false), c.code) << c.error;
  EXPECT_EQ(dosCodeFromErrno(ENOENT, false), 2);
  EXPECT_EQ(dosCodeFromErrno(ENOENT, true), 3);
}

TEST(PosixFiles, OpenFailuresSayWhatIsMissing) {
  ScratchDir dir;
  PosixPlatform host(dir.path.string());
  std::filesystem::create_directory(dir.path / "SUB");
  EXPECT_EQ(host.openFile("SUB\\NONE.TXT", 0).status.code, dos::kFileNotFound);
  EXPECT_EQ(host.openFile("GONE\\NONE.TXT", 0).status.code, dos::kPathNotFound);
  EXPECT_EQ(host.identifyName("SUB\\NONE.TXT").status.code, dos::kFileNotFound);
  EXPECT_EQ(host.identifyName("GONE\\NONE.TXT").status.code, dos::kPathNotFound);
  EXPECT_EQ(host.identifyName("SUB\\NONE.TXT").status.code, dos::kFileNotFound);
  OpenResult asFile = host.openFile("SUB", 0);
  EXPECT_EQ(asFile.status.code, dos::kAccessDenied);
  EXPECT_EQ(asFile.status.hostPath, (dir.path / "SUB").string());
  EXPECT_FALSE(asFile.status.hostText.empty());
  EXPECT_EQ(host.createFile("SUB").status.code, dos::kAccessDenied);
}

TEST(PosixFiles, ReplaceKeepsTheOldSpellingAndPermissions) {
  ScratchDir dir;
  PosixPlatform host(dir.path.string());
  writeFileBytes(dir.path / "DIR1.txt", "old");
  std::filesystem::permissions(dir.path / "DIR1.txt", std::filesystem::perms(0640));
  writeFileBytes(dir.path / "DIR1.NEW", "new");
  ASSERT_TRUE(host.replaceFile("DIR1.NEW", "DIR1.TXT").ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "DIR1.NEW"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "DIR1.TXT"));
  EXPECT_EQ(testing::readFileBytes(dir.path / "DIR1.txt"), "new");
  EXPECT_EQ(std::filesystem::status(dir.path / "DIR1.txt").permissions(),
            std::filesystem::perms(0640));
}

// What stat says of a file: its permission bits and its owner.
struct Ownership {
  unsigned mode = 0;
  unsigned uid = 0;
  unsigned gid = 0;
  bool operator==(const Ownership&) const = default;
};

Ownership ownershipOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {static_cast<unsigned>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

void PrintTo(const Ownership& o, std::ostream* out) {
  *out << std::oct << o.mode << std::dec << " " << o.uid << ":" << o.gid;
}

// The umask of the test, 077 as a sysop's root shell may have it, for
// one block.
struct ScopedUmask {
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

// A file the run makes (by either create, a lock file) is 0644 whatever the
// umask, and as root it is the folder's owner's and group's; a file the
// run replaces keeps the old one's mode and owner, whatever the create of
// its new bytes gave them.
TEST(PosixFiles, FilesTheRunMakesBelongToTheBoard) {
  ScratchDir dir;
  const std::filesystem::path board = dir.path / "board";
  std::filesystem::create_directory(board);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(board.c_str(), 4321, 8765), 0);
  }
  const Ownership made{0644, root ? 4321u : ::geteuid(), root ? 8765u : ::getegid()};
  writeFileBytes(board / "DIR1.TXT", "old");
  writeFileBytes(board / "DIR2.TXT", "old");
  ASSERT_EQ(::chmod((board / "DIR1.TXT").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((board / "DIR2.TXT").c_str(), 0640), 0);
  if (root) {
    ASSERT_EQ(::chown((board / "DIR2.TXT").c_str(), 1111, 2222), 0);
  }
  const Ownership dir1 = ownershipOf(board / "DIR1.TXT");
  const Ownership dir2 = ownershipOf(board / "DIR2.TXT");
  {
    ScopedUmask mask(077);
    PosixPlatform host(board.string());
    for (const char* name : {"DW-FILE.DAT", "DIR1.NEW", "DIR2.NEW"}) {
      OpenResult created = host.createNewFile(name);
      ASSERT_TRUE(created.status.ok()) << name << ": " << created.status.hostText;
      ASSERT_TRUE(host.closeFile(created.handle).ok());
    }
    OpenResult created = host.createFile("TOPDOWNS.NEW");
    ASSERT_TRUE(created.status.ok()) << created.status.hostText;
    ASSERT_TRUE(host.closeFile(created.handle).ok());
    ASSERT_TRUE(host.lockExclusive("DW-FILE.LCK").ok());
    ASSERT_TRUE(host.replaceFile("DIR1.NEW", "DIR1.TXT").ok());
    ASSERT_TRUE(host.replaceFile("DIR2.NEW", "DIR2.TXT").ok());
  }
  for (const char* name : {"DW-FILE.DAT", "TOPDOWNS.NEW", "DW-FILE.LCK"}) {
    EXPECT_EQ(ownershipOf(board / name), made) << name;
  }
  EXPECT_EQ(ownershipOf(board / "DIR1.TXT"), dir1);
  EXPECT_EQ(ownershipOf(board / "DIR2.TXT"), dir2);
  // A file that was there keeps what it had.
  ASSERT_EQ(::chmod((board / "TOPDOWNS.NEW").c_str(), 0604), 0);
  PosixPlatform host(board.string());
  OpenResult again = host.createFile("TOPDOWNS.NEW");
  ASSERT_TRUE(again.status.ok());
  ASSERT_TRUE(host.closeFile(again.handle).ok());
  EXPECT_EQ(ownershipOf(board / "TOPDOWNS.NEW").mode, 0604u);
}

// A lock file another user left that this user may not open says whose it
// is and how to mend it; files this user makes are 0644 and its own
// whatever the umask. As root the test runs that part as nobody.
TEST(PosixLock, ALockFileThatCannotBeOpenedSaysHowToMendIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a lock file another user owns";
  ScratchDir dir;
  const std::filesystem::path board = dir.path / "board";
  std::filesystem::create_directory(board);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(board.c_str(), kNobody, kNobody), 0);
  writeFileBytes(board / "DW-FILE.LCK", "");
  ASSERT_EQ(::chmod((board / "DW-FILE.LCK").c_str(), 0600), 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string said;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      said = "setuid failed";
    } else {
      ::umask(077);
      PosixPlatform host(board.string());
      said = host.lockExclusive("DW-FILE.LCK").hostText + "\n";
      OpenResult created = host.createNewFile("DW-FILE.DAT");
      struct stat info {};
      if (created.status.ok() && ::fstat(created.handle, &info) == 0) {
        said += std::to_string(info.st_mode & 07777) + " " + std::to_string(info.st_uid);
      }
    }
    if (::write(pipeEnds[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(pipeEnds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(said,
            std::string(std::strerror(EACCES)) +
                " (it is owned by uid 0, gid 0, mode 0600); give it to the board's user (chown) "
                "or let others read it (chmod 644), or remove it while no run is going\n" +
                std::to_string(0644) + " " + std::to_string(kNobody));
}

// A new file is made only where nothing stands: a file there stays as it
// is, a link is neither followed nor written through (dangling or not), a
// directory is refused as a create refuses it. The entry at a name is the
// link itself; an erase takes the link and leaves its target.
TEST(PosixFiles, ANewFileIsMadeOnlyWhereNothingStands) {
  ScratchDir dir;
  PosixPlatform host(dir.path.string());
  writeFileBytes(dir.path / "target.txt", "kept");
  writeFileBytes(dir.path / "FILE.NEW", "kept too");
  std::filesystem::create_symlink("target.txt", dir.path / "LINK.NEW");
  std::filesystem::create_symlink("nothing.txt", dir.path / "DANGLING.NEW");
  std::filesystem::create_directory(dir.path / "DIR.NEW");
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"FILE.NEW", dos::kFileExists},
               {"LINK.NEW", dos::kFileExists},
               {"DANGLING.NEW", dos::kFileExists},
               {"DIR.NEW", dos::kAccessDenied}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenResult created = host.createNewFile(c.name);
    EXPECT_EQ(created.status.code, c.code);
    EXPECT_EQ(created.handle, kNoHandle);
  }
  EXPECT_EQ(testing::readFileBytes(dir.path / "target.txt"), "kept");
  EXPECT_EQ(testing::readFileBytes(dir.path / "FILE.NEW"), "kept too");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "nothing.txt"));

  IdentityResult link = host.identifyEntry("LINK.NEW");
  ASSERT_TRUE(link.status.ok());
  EXPECT_TRUE(link.identity.link);
  EXPECT_FALSE(link.identity.regular);
  IdentityResult file = host.identifyEntry("FILE.NEW");
  EXPECT_TRUE(file.identity.regular);
  EXPECT_FALSE(file.identity.link);
  EXPECT_EQ(file.identity.inode, host.identifyName("FILE.NEW").identity.inode);
  EXPECT_EQ(host.identifyEntry("MISSING.NEW").status.code, dos::kFileNotFound);

  EXPECT_TRUE(host.eraseFile("LINK.NEW").ok());
  EXPECT_EQ(testing::readFileBytes(dir.path / "target.txt"), "kept");
  OpenResult created = host.createNewFile("LINK.NEW");
  ASSERT_TRUE(created.status.ok());
  EXPECT_TRUE(host.closeFile(created.handle).ok());
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.path / "LINK.NEW")));
}

// The descriptors of this process open on path, with their open flags.
std::vector<int> openFlagsOf(const std::filesystem::path& path) {
  std::vector<int> flags;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    flags.push_back(::fcntl(std::stoi(entry.path().filename().string()), F_GETFL));
  }
  return flags;
}

// The lock file is never opened through a link: a dangling one would make
// the run create the file it names, a live one lock (and a run as root
// touch) any file. Nor is anything but a file locked, or waited for.
TEST(PosixLock, ALinkOrANonFileAtTheLockFileIsRefused) {
  ScratchDir dir;
  PosixPlatform host(dir.path.string());
  std::filesystem::create_directory(dir.path / "DANGLING");
  std::filesystem::create_symlink(dir.path / "elsewhere", dir.path / "DANGLING/DW-FILE.LCK");
  writeFileBytes(dir.path / "target", "kept");
  std::filesystem::create_directory(dir.path / "LIVE");
  std::filesystem::create_symlink(dir.path / "target", dir.path / "LIVE/DW-FILE.LCK");
  std::filesystem::create_directories(dir.path / "FOLDER/DW-FILE.LCK");
  std::filesystem::create_directory(dir.path / "FIFO");
  ASSERT_EQ(::mkfifo((dir.path / "FIFO/DW-FILE.LCK").c_str(), 0644), 0);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"DANGLING\\DW-FILE.LCK", kLockLinkRefused},
      {"LIVE\\DW-FILE.LCK", kLockLinkRefused},
      {"FOLDER\\DW-FILE.LCK", std::strerror(EISDIR)},
      {"FIFO\\DW-FILE.LCK", "not a regular file (a FIFO)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostStatus status = host.lockExclusive(c.name);
    EXPECT_EQ(status.code, dos::kAccessDenied);
    EXPECT_EQ(status.hostText, c.text);
    EXPECT_EQ(status.hostPath, host.hostPathOf(c.name));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path / "elsewhere")));
  EXPECT_EQ(testing::readFileBytes(dir.path / "target"), "kept");
  EXPECT_TRUE(openFlagsOf(dir.path / "target").empty());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "LIVE/DW-FILE.LCK"));
}

// flock needs no more than a read-only descriptor, so a lock file that a
// sysop made read-only, or another user owns, serves the run. As root any
// mode opens for writing too: there the test shows that the descriptor
// the lock holds is a read-only one, which is what a user without write
// permission could open; as another user a 0444 file shows it outright.
TEST(PosixLock, TheLockHoldsAReadOnlyDescriptorOnAFileMadeOnlyWhenMissing) {
  ScratchDir dir;
  std::filesystem::path file = dir.path / "DW-FILE.LCK";
  {
    PosixPlatform host(dir.path.string());
    ASSERT_TRUE(host.lockExclusive("DW-FILE.LCK").ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    std::vector<int> flags = openFlagsOf(file);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0] & O_ACCMODE, O_RDONLY);
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  PosixPlatform host(dir.path.string());
  HostStatus status = host.lockExclusive("DW-FILE.LCK");
  EXPECT_TRUE(status.ok()) << status.hostText;
  std::vector<int> flags = openFlagsOf(file);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0] & O_ACCMODE, O_RDONLY);
  if (::geteuid() == 0) {
    std::cout << "[ NOTE     ] as root a 0444 file opens for writing too: the read-only "
                 "descriptor above is what shows it\n";
  }
  // Held: another run (another open of the file) is kept out.
  PosixPlatform other(dir.path.string());
  EXPECT_EQ(other.lockExclusive("DW-FILE.LCK").code, dos::kSharingViolation);
}

// The run's own lock is known by its file, not by its name: the home
// directory reached by another path (a link to the folder, a ".."), or a
// lock file that is a hard link of the one held, takes no second lock that
// the first would keep from it; another process finds each name held.
TEST(PosixLock, AFileThisProcessHoldsIsHeldByAnyName) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path / "BBS/SUB");
  std::filesystem::create_directory_symlink(dir.path / "BBS", dir.path / "ALIAS");
  std::filesystem::create_directory(dir.path / "HARD");
  PosixPlatform host((dir.path / "BBS").string());
  ASSERT_TRUE(host.lockExclusive("DW-FILE.LCK").ok());
  std::filesystem::create_hard_link(dir.path / "BBS/DW-FILE.LCK", dir.path / "HARD/DW-FILE.LCK");
  PosixPlatform other((dir.path / "BBS").string());
  for (const char* name :
       {"DW-FILE.LCK", "SUB\\..\\DW-FILE.LCK", "..\\ALIAS\\dw-file.lck", "..\\HARD\\DW-FILE.LCK"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(host.lockExclusive(name).ok());
    EXPECT_EQ(other.lockExclusive(name).code, dos::kSharingViolation);
  }
  EXPECT_EQ(openFlagsOf(dir.path / "BBS/DW-FILE.LCK").size(), 1u);  // one descriptor kept
}

}  // namespace
}  // namespace dtw
