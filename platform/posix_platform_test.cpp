#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/scratch_dir.h"

namespace dtw {
namespace {

using testing::ScratchDir;
using testing::writeFileBytes;

struct NameMapping : ::testing::Test {
  ScratchDir dir;
  std::string root = dir.path.string();
  HostName resolve(std::string_view name) {
    return resolveDosName(name, root, [this](char letter) -> std::string {
      if (letter == 'C') return root + "/drive-c";
      return {};
    });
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
  EXPECT_EQ(resolve("files\\..\\Files\\util\\dir1.txt").path,
            root + "/Files/../Files/Util/DIR1.TXT");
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
  EXPECT_EQ(resolve(std::string_view("DIR1.TXT\0.NEW", 13)).code, dos::kPathNotFound);
}

TEST(ErrnoMapping, EachHostErrorHasItsDosCode) {
  struct Case {
    int error;
    int code;
  } cases[] = {{ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},  {EACCES, 5},   {EPERM, 5},
               {EISDIR, 5},   {EMFILE, 4},       {ENFILE, 4}, {EROFS, 150},  {ENOSPC, 101},
               {EDQUOT, 101}, {EIO, 162},        {EBUSY, 32}, {ETXTBSY, 32}, {EAGAIN, 162}};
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

}  // namespace
}  // namespace dtw
