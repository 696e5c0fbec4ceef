#include "platform/windows_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "dos/command_line.h"
#include "platform/windows_host.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"

namespace dtw {
namespace {

using testing::readFileBytes;
using testing::ScopedEnvironment;
using testing::ScratchDir;
using testing::writeFileBytes;

// Drive C: is a folder of D:, as an emulator's mount; E: has no variable and
// is the host's own E:.
WindowsName resolve(std::string_view name) {
  return resolveWindowsName(name, L"D:\\HOME\\BBS", [](char letter) -> std::wstring {
    if (letter == 'C') return L"D:\\BBSHOST\\C";
    return {static_cast<wchar_t>(letter), L':', L'\\'};
  });
}

TEST(WindowsNames, DrivesSeparatorsDotsAndRelativeNames) {
  struct Case {
    const char* dosName;
    const wchar_t* path;
  } cases[] = {
      {"C:\\BBS\\udlog3.txt", L"\\\\?\\D:\\BBSHOST\\C\\BBS\\udlog3.txt"},
      {"c:BBS/udlog3.txt", L"\\\\?\\D:\\BBSHOST\\C\\BBS\\udlog3.txt"},
      {"C:\\", L"\\\\?\\D:\\BBSHOST\\C"},
      {"C:\\BBS\\.\\FILES\\..\\DIR1.txt", L"\\\\?\\D:\\BBSHOST\\C\\BBS\\DIR1.txt"},
      {"C:\\\\BBS//X", L"\\\\?\\D:\\BBSHOST\\C\\BBS\\X"},
      {"E:\\CDROM\\DIR2.txt", L"\\\\?\\E:\\CDROM\\DIR2.txt"},
      {"DW-FILE.DAT", L"\\\\?\\D:\\HOME\\BBS\\DW-FILE.DAT"},
      {"..\\OTHER\\X", L"\\\\?\\D:\\HOME\\OTHER\\X"},
      {"\\TMP\\X", L"\\\\?\\D:\\TMP\\X"},
      // A host path the platform gave back (the file a link leads to).
      {"\\\\?\\F:\\SHARED\\LIST.TXT", L"\\\\?\\F:\\SHARED\\LIST.TXT"},
      {"\\\\?\\UNC\\server\\bbs\\LIST.TXT", L"\\\\?\\UNC\\server\\bbs\\LIST.TXT"},
  };
  for (const Case& c : cases) {
    WindowsName name = resolve(c.dosName);
    EXPECT_EQ(name.code, dos::kOk) << c.dosName;
    EXPECT_EQ(name.path, c.path) << c.dosName;
  }
}

TEST(WindowsNames, NoDotDotAboveADrivesRootAndNoNul) {
  for (std::string_view name :
       {std::string_view("C:\\..\\..\\OUTSIDE\\DIR1.txt"), std::string_view("C:\\BBS\\..\\..\\X"),
        std::string_view("C:.."), std::string_view("E:\\..\\X"), std::string_view("\\..\\X"),
        std::string_view("DIR1.TXT\0.NEW", 13)}) {
    EXPECT_EQ(resolve(name).code, dos::kPathNotFound) << name;
  }
}

TEST(WindowsNames, SharesAndExtendedPathsKeepTheirRoot) {
  auto onShare = [](std::string_view name) {
    return resolveWindowsName(name, L"\\\\server\\bbs\\home", [](char) -> std::wstring {
      return L"\\\\?\\UNC\\server\\bbs\\drive-c";
    });
  };
  EXPECT_EQ(onShare("C:\\BBS\\X").path, L"\\\\?\\UNC\\server\\bbs\\drive-c\\BBS\\X");
  EXPECT_EQ(onShare("..\\X").path, L"\\\\?\\UNC\\server\\bbs\\X");
  EXPECT_EQ(onShare("..\\..\\X").code, dos::kPathNotFound);
  EXPECT_EQ(displayPath(onShare("C:\\X").path), "\\\\server\\bbs\\drive-c\\X");
}

TEST(WindowsNames, BytesThatAreNotUtf8AreTheBoardsCodePage) {
  EXPECT_EQ(resolve("C:\\M\xc3\xbc"
                    "LL")
                .path,
            L"\\\\?\\D:\\BBSHOST\\C\\M\u00fcLL");
  EXPECT_EQ(resolve("C:\\M\x81LL").path, L"\\\\?\\D:\\BBSHOST\\C\\M\u00fcLL");
}

TEST(WindowsErrors, EachHostErrorHasItsDosCode) {
  constexpr DWORD kDiskQuotaExceeded = 1295;
  struct Case {
    DWORD error;
    int code;
  } cases[] = {{ERROR_FILE_NOT_FOUND, 2},        {ERROR_PATH_NOT_FOUND, 3},
               {ERROR_INVALID_NAME, 3},          {ERROR_FILENAME_EXCED_RANGE, 3},
               {ERROR_TOO_MANY_OPEN_FILES, 4},   {ERROR_ACCESS_DENIED, 5},
               {ERROR_SHARING_VIOLATION, 32},    {ERROR_LOCK_VIOLATION, 32},
               {ERROR_DISK_FULL, 101},           {ERROR_HANDLE_DISK_FULL, 101},
               {ERROR_WRITE_PROTECT, 150},       {ERROR_NOT_READY, 152},
               {ERROR_GEN_FAILURE, 162},         {ERROR_CRC, 162},
               {ERROR_NOT_SUPPORTED, 162},       {ERROR_NOT_ENOUGH_MEMORY, 8},
               {ERROR_OUTOFMEMORY, 8},           {ERROR_NO_SYSTEM_RESOURCES, 8},
               {kDiskQuotaExceeded, 101},        {ERROR_FILE_TOO_LARGE, 101},
               {ERROR_CANT_RESOLVE_FILENAME, 3}, {ERROR_NETWORK_ACCESS_DENIED, 5},
               {ERROR_USER_MAPPED_FILE, 32}};
  for (const Case& c : cases) EXPECT_EQ(dosCodeFromWindowsError(c.error), c.code) << c.error;
}

TEST(WindowsErrors, TheHostsOwnTextOnOneLine) {
  for (DWORD error :
       {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_DISK_FULL}}) {
    std::string text = windowsErrorText(error);
    EXPECT_FALSE(text.empty()) << error;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

struct WindowsFiles : ::testing::Test {
  ScratchDir dir;
  WindowsPlatform host{dir.path.wstring()};
  std::wstring at(const std::string& relative) { return (dir.path / relative).wstring(); }
  // Another program's handle on a file: a node writing its log, an editor.
  HANDLE holdOpen(const std::string& relative, DWORD access, DWORD share) {
    return CreateFileW(at(relative).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static constexpr DWORD kShareAllForTest = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A symbolic link made as the host allows: Windows with the privilege or
  // developer mode, or under Wine, which shows the links of the Linux file
  // system it runs on as the files they lead to, by the host's own ln.
  bool makeSymbolicLink(const std::string& relative, const std::wstring& target, bool folder) {
    std::wstring link = at(relative);
    DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 2;  // unprivileged, if allowed
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
      DWORD attributes = GetFileAttributesW(link.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return true;
    }
    using UnixName = char* (*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* unixLink = unixName != nullptr ? unixName(link.c_str()) : nullptr;
    if (unixLink == nullptr) return false;
    std::wstring unixTarget = target;
    for (wchar_t& c : unixTarget) {
      if (c == L'\\') c = L'/';
    }
    std::wstring command =
        L"/bin/ln -s " + unixTarget + L" " + std::filesystem::path(std::string(unixLink)).wstring();
    HeapFree(GetProcessHeap(), 0, unixLink);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine cannot wait for a Linux program: the link is looked for.
    for (int tries = 0; tries < 250; ++tries) {
      if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
      Sleep(20);
    }
    return false;
  }
  std::string read(const std::string& dosName) {
    OpenResult opened = host.openFile(dosName, 0x40);
    if (!opened.status.ok()) return "(code " + std::to_string(opened.status.code) + ")";
    std::string bytes(4096, '\0');
    ReadResult got =
        host.readFile(opened.handle, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    host.closeFile(opened.handle);
    bytes.resize(got.count);
    return bytes;
  }
  void create(const std::string& dosName, std::string_view bytes) {
    OpenResult created = host.createFile(dosName);
    ASSERT_TRUE(created.status.ok()) << created.status.hostText;
    ASSERT_TRUE(host.writeFile(created.handle,
                               {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
                    .ok());
    ASSERT_TRUE(host.syncFile(created.handle).ok());
    ASSERT_TRUE(host.closeFile(created.handle).ok());
  }
};

TEST_F(WindowsFiles, TheFileSystemFindsANameWhateverItsCase) {
  writeFileBytes(dir.path / "FILES" / "DIR1.TXT", "listing");
  EXPECT_EQ(read("files\\dir1.txt"), "listing");
  EXPECT_EQ(read("FILES/DIR1.txt"), "listing");
}

TEST_F(WindowsFiles, OpenFailuresSayWhatIsMissing) {
  std::filesystem::create_directories(dir.path / "FILES");
  EXPECT_EQ(host.openFile("FILES\\DIR1.TXT", 0x40).status.code, dos::kFileNotFound);
  OpenResult missingPath = host.openFile("NOWHERE\\DIR1.TXT", 0x40);
  EXPECT_EQ(missingPath.status.code, dos::kPathNotFound);
  EXPECT_EQ(missingPath.status.hostPath, (dir.path / "NOWHERE" / "DIR1.TXT").string());
  EXPECT_EQ(host.openFile("FILES", 0x40).status.code, dos::kAccessDenied);  // a directory
  EXPECT_EQ(host.openFile("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\X", 0x40).status.code,
            dos::kPathNotFound);
}

TEST_F(WindowsFiles, NamesLongerThanTheOldLimitWork) {
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += std::string(30, static_cast<char>('A' + i)) + "\\";
  std::filesystem::create_directories(std::filesystem::path(L"\\\\?\\" + at(deep)));
  std::string name = deep + "DIR1.TXT";
  ASSERT_GT(at(name).size(), 260u);
  create(name, "far down");
  EXPECT_EQ(read(name), "far down");
}

TEST_F(WindowsFiles, AReadNeverLocksOutANodeWritingItsLog) {
  writeFileBytes(dir.path / "udlog3.txt", "line 1\r\n");
  // The node has its log open for appending, sharing reading and writing.
  HANDLE node = holdOpen("udlog3.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(node, INVALID_HANDLE_VALUE);
  OpenResult log = host.openFile("udlog3.txt", 0x40);
  ASSERT_TRUE(log.status.ok()) << log.status.hostText;
  // While the run reads it, the node goes on writing, another node opens it
  // for writing, and the sysop may even move it aside (Windows lets nobody
  // rename over a file that is open, whatever its sharing).
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(node, "line 2\r\n", 8, &put, nullptr));
  HANDLE other = holdOpen("udlog3.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  CloseHandle(other);
  CloseHandle(node);
  EXPECT_TRUE(MoveFileExW(at("udlog3.txt").c_str(), at("udlog3.old").c_str(), 0)) << GetLastError();
  std::string bytes(64, '\0');
  ReadResult got =
      host.readFile(log.handle, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(bytes.substr(0, got.count), "line 1\r\nline 2\r\n");
  host.closeFile(log.handle);
}

TEST_F(WindowsFiles, DenyModesOfTheOpenAreKept) {
  writeFileBytes(dir.path / "DW-FILE.DAT", "records");
  OpenResult denyAll = host.openFile("DW-FILE.DAT", 0x12);
  ASSERT_TRUE(denyAll.status.ok());
  EXPECT_EQ(host.openFile("DW-FILE.DAT", 0x40).status.code, dos::kSharingViolation);
  host.closeFile(denyAll.handle);
  OpenResult compatibility = host.openFile("DW-FILE.DAT", 0x02);
  ASSERT_TRUE(compatibility.status.ok());
  EXPECT_EQ(read("DW-FILE.DAT"), "records");
  host.closeFile(compatibility.handle);
}

TEST_F(WindowsFiles, TheReplacedFileKeepsItsSpellingAndAttributes) {
  struct Case {
    DWORD old;
    DWORD replaced;  // the archive bit is set: the bytes are new
  } cases[] = {
      {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN,
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN |
           FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
  };
  constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;
  for (const Case& c : cases) {
    SetFileAttributesW(at("DIR1.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
    writeFileBytes(dir.path / "DIR1.TXT", "old");
    ASSERT_TRUE(SetFileAttributesW(at("DIR1.TXT").c_str(), c.old));
    create("DIR1.NEW", "new");
    HostStatus replaced = host.replaceFile("DIR1.NEW", "dir1.txt");
    ASSERT_TRUE(replaced.ok()) << c.old << ": " << replaced.code << " " << replaced.hostText;
    EXPECT_EQ(read("DIR1.TXT"), "new") << c.old;
    EXPECT_EQ(GetFileAttributesW(at("DIR1.TXT").c_str()) & kShown, c.replaced) << c.old;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"DIR1.TXT"}) << c.old;
  }
  SetFileAttributesW(at("DIR1.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFiles, AReplaceWaitsForAHolderThatLetsGoAndStopsForOneThatDoesNot) {
  writeFileBytes(dir.path / "DIR1.TXT", "old");
  // An editor that has the listing open without delete sharing.
  HANDLE editor = holdOpen("DIR1.TXT", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(editor, INVALID_HANDLE_VALUE);
  std::thread letGo([editor] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(editor);
  });
  create("DIR1.NEW", "new");
  HostStatus replaced = host.replaceFile("DIR1.NEW", "DIR1.TXT");
  letGo.join();
  EXPECT_TRUE(replaced.ok()) << replaced.code << " " << replaced.hostText;
  EXPECT_EQ(read("DIR1.TXT"), "new");

  // A hidden, read-only listing held for good: the DIR1.NEW left behind is
  // a plain file, which the next run writes over.
  ASSERT_TRUE(
      SetFileAttributesW(at("DIR1.TXT").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  HANDLE forGood = holdOpen("DIR1.TXT", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(forGood, INVALID_HANDLE_VALUE);
  create("DIR1.NEW", "newer");
  HostStatus refused = host.replaceFile("DIR1.NEW", "DIR1.TXT");
  CloseHandle(forGood);
  EXPECT_TRUE(refused.code == dos::kSharingViolation || refused.code == dos::kAccessDenied)
      << refused.code;
  EXPECT_TRUE(refused.heldOpen);  // the listing is left for the night, the run goes on
  EXPECT_EQ(refused.hostPath, (dir.path / "DIR1.TXT").string());
  EXPECT_EQ(read("DIR1.TXT"), "new");
  EXPECT_EQ(read("DIR1.NEW"), "newer");  // left for the next run to replace
  EXPECT_EQ(GetFileAttributesW(at("DIR1.TXT").c_str()) &
                (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(GetFileAttributesW(at("DIR1.NEW").c_str()) &
                (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            0u);
  create("DIR1.NEW", "newest");
  SetFileAttributesW(at("DIR1.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);

  // A holder that shares deletion too still keeps the replace from taking
  // the listing's name: held all the same, not a failure of the run.
  HANDLE sharing = holdOpen("DIR1.TXT", GENERIC_READ, kShareAllForTest);
  ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
  HostStatus refusedShared = host.replaceFile("DIR1.NEW", "DIR1.TXT");
  CloseHandle(sharing);
  if (refusedShared.ok()) {
    GTEST_SKIP() << "this host replaces a file held open with delete sharing";
  }
  EXPECT_TRUE(refusedShared.heldOpen) << refusedShared.code << " " << refusedShared.hostText;
  EXPECT_EQ(read("DIR1.TXT"), "new");
  EXPECT_EQ(read("DIR1.NEW"), "newest");
}

TEST_F(WindowsFiles, FlushingListingsPutInPlaceTakesNoWriteHandleFromANodeReadingThem) {
  // Written and closed unflushed, as a walk's listings are.
  auto writeUnflushed = [&](const std::string& dosName, std::string_view bytes) {
    OpenResult created = host.createFile(dosName);
    ASSERT_TRUE(created.status.ok());
    ASSERT_TRUE(host.writeFile(created.handle,
                               {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
                    .ok());
    ASSERT_TRUE(host.closeFile(created.handle).ok());
  };
  writeFileBytes(dir.path / "DIR1.TXT", "old");
  writeUnflushed("DIR1.NEW", "new");
  std::string newNames[] = {"DIR1.NEW"};
  ASSERT_TRUE(host.syncTogether(newNames).status.ok());
  ASSERT_TRUE(host.renameOver("DIR1.NEW", "DIR1.TXT").ok());
  // A node opens the new listing at once, sharing reading alone.
  HANDLE node = holdOpen("DIR1.TXT", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(node, INVALID_HANDLE_VALUE);
  writeUnflushed("DIR2.NEW", "second");
  std::string placed[] = {"dir1.txt"};
  SyncResult synced = host.syncTogether(placed);
  EXPECT_TRUE(synced.status.ok()) << synced.status.code << " " << synced.status.hostText;
  // What the run wrote and has not flushed yet cannot be passed over.
  HANDLE reader = holdOpen("DIR2.NEW", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string both[] = {"DIR1.TXT", "DIR2.NEW"};
  synced = host.syncTogether(both);
  EXPECT_EQ(synced.status.code, dos::kSharingViolation);
  EXPECT_EQ(synced.failed, 1u);
  CloseHandle(reader);
  CloseHandle(node);
  EXPECT_TRUE(host.syncTogether(both).status.ok());
  EXPECT_EQ(read("DIR1.TXT"), "new");
}

TEST_F(WindowsFiles, AListingSavedAnewIsAnotherFile) {
  writeFileBytes(dir.path / "DIR1.TXT", "listing\r\n");
  OpenResult opened = host.openFile("DIR1.TXT", 0x40);
  ASSERT_TRUE(opened.status.ok());
  IdentityResult read = host.identifyFile(opened.handle);
  host.closeFile(opened.handle);
  ASSERT_TRUE(read.status.ok());
  EXPECT_TRUE(read.identity.regular);
  EXPECT_EQ(read.identity.links, 1u);
  EXPECT_EQ(read.identity.size, 9u);
  IdentityResult byName = host.identifyName("dir1.txt");
  ASSERT_TRUE(byName.status.ok());
  EXPECT_TRUE(sameFileUnchanged(byName.identity, read.identity));

  // An editor saves a file of the same size and renames it over the listing.
  writeFileBytes(dir.path / "DIR1.$$$", "LISTING\r\n");
  ASSERT_TRUE(
      MoveFileExW(at("DIR1.$$$").c_str(), at("DIR1.TXT").c_str(), MOVEFILE_REPLACE_EXISTING));
  IdentityResult saved = host.identifyName("DIR1.TXT");
  ASSERT_TRUE(saved.status.ok());
  EXPECT_NE(saved.identity.inode, read.identity.inode);
  EXPECT_FALSE(sameFileUnchanged(saved.identity, read.identity));

  // One that writes the listing in place: the same file, a later time.
  HANDLE inPlace = holdOpen("DIR1.TXT", GENERIC_WRITE, kShareAllForTest);
  ASSERT_NE(inPlace, INVALID_HANDLE_VALUE);
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(inPlace, nullptr, nullptr, &written));
  ULARGE_INTEGER ticks{};
  ticks.LowPart = written.dwLowDateTime;
  ticks.HighPart = written.dwHighDateTime;
  ticks.QuadPart += 10'000'000;  // a second later
  FILETIME later{ticks.LowPart, ticks.HighPart};
  ASSERT_TRUE(SetFileTime(inPlace, nullptr, nullptr, &later)) << GetLastError();
  CloseHandle(inPlace);
  IdentityResult touched = host.identifyName("DIR1.TXT");
  EXPECT_EQ(touched.identity.inode, saved.identity.inode);
  EXPECT_EQ(touched.identity.size, saved.identity.size);
  EXPECT_EQ(touched.identity.modifiedNanos - saved.identity.modifiedNanos, 1'000'000'000);

  std::filesystem::create_directories(dir.path / "FILES");
  IdentityResult folder = host.identifyName("FILES");
  ASSERT_TRUE(folder.status.ok());
  EXPECT_FALSE(folder.identity.regular);
  EXPECT_EQ(host.identifyName("DIR9.TXT").status.code, dos::kFileNotFound);
  EXPECT_EQ(host.identifyName("NOWHERE\\DIR9.TXT").status.code, dos::kPathNotFound);
}

TEST_F(WindowsFiles, AListingWithAnotherHardLinkIsSplitFromIt) {
  writeFileBytes(dir.path / "DIR1.TXT", "old");
  ASSERT_TRUE(CreateHardLinkW(at("DIR1.BAK").c_str(), at("DIR1.TXT").c_str(), nullptr));
  IdentityResult linked = host.identifyName("DIR1.TXT");
  EXPECT_EQ(linked.identity.links, 2u);
  // A second name of the same file is no symbolic link.
  ResolvedName resolved = host.resolveLinks("DIR1.TXT");
  EXPECT_FALSE(resolved.isLink);
  EXPECT_EQ(resolved.name, "DIR1.TXT");
  create("DIR1.NEW", "new");
  ASSERT_TRUE(host.replaceFile("DIR1.NEW", "DIR1.TXT").ok());
  EXPECT_EQ(read("DIR1.TXT"), "new");
  EXPECT_EQ(read("DIR1.BAK"), "old");
  EXPECT_EQ(host.identifyName("DIR1.TXT").identity.links, 1u);
  EXPECT_EQ(host.identifyName("DIR1.BAK").identity.links, 1u);
}

TEST_F(WindowsFiles, ASymbolicLinkIsFollowedToTheFileItLeadsTo) {
  writeFileBytes(dir.path / "SHARED" / "LIST.TXT", "shared listing");
  writeFileBytes(dir.path / "FILES" / "DIR2.TXT", "own listing");
  std::filesystem::create_directories(dir.path / "FILES" / "CONF1");
  if (!makeSymbolicLink("FILES\\CONF1\\DIR1.TXT", L"..\\..\\SHARED\\LIST.TXT", false) ||
      !makeSymbolicLink("LINKED", L"FILES", true)) {
    GTEST_SKIP() << "this host makes no symbolic links for a test";
  }
  ResolvedName link = host.resolveLinks("files\\conf1\\dir1.txt");
  ASSERT_TRUE(link.status.ok()) << link.status.hostText;
  EXPECT_TRUE(link.isLink);
  EXPECT_EQ(host.hostPathOf(link.name), (dir.path / "SHARED" / "LIST.TXT").string());
  EXPECT_EQ(read(link.name), "shared listing");
  // A new file beside the target takes the target's place; the link stays.
  create(link.name.substr(0, link.name.find_last_of('\\') + 1) + "DIR1.NEW", "annotated");
  ASSERT_TRUE(
      host.renameOver(link.name.substr(0, link.name.find_last_of('\\') + 1) + "DIR1.NEW", link.name)
          .ok());
  EXPECT_EQ(read("FILES\\CONF1\\DIR1.TXT"), "annotated");
  EXPECT_TRUE(host.resolveLinks("FILES\\CONF1\\DIR1.TXT").isLink);

  // Plain files, also through a linked folder, are no links.
  for (const char* plain : {"FILES\\DIR2.TXT", "LINKED\\DIR2.TXT", "FILES\\NOTHERE.TXT"}) {
    ResolvedName name = host.resolveLinks(plain);
    EXPECT_FALSE(name.isLink) << plain;
    EXPECT_EQ(name.name, plain);
  }
}

// A new file is made only where nothing stands: a file there, hidden and
// read-only too, stays as it is (code 80); a directory is refused as a
// create refuses it (code 5).
TEST_F(WindowsFiles, ANewFileIsMadeOnlyWhereNothingStands) {
  create("FILE.NEW", "kept");
  create("HIDDEN.NEW", "kept too");
  ASSERT_TRUE(SetFileAttributesW(at("HIDDEN.NEW").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  std::filesystem::create_directory(dir.path / "DIR.NEW");
  EXPECT_EQ(host.createNewFile("FILE.NEW").status.code, dos::kFileExists);
  EXPECT_EQ(host.createNewFile("file.new").status.code, dos::kFileExists);
  EXPECT_EQ(host.createNewFile("HIDDEN.NEW").status.code, dos::kFileExists);
  EXPECT_EQ(host.createNewFile("DIR.NEW").status.code, dos::kAccessDenied);
  EXPECT_EQ(read("FILE.NEW"), "kept");
  EXPECT_EQ(read("HIDDEN.NEW"), "kept too");
  IdentityResult entry = host.identifyEntry("FILE.NEW");
  ASSERT_TRUE(entry.status.ok());
  EXPECT_TRUE(entry.identity.regular);
  EXPECT_FALSE(entry.identity.link);
  EXPECT_EQ(entry.identity.inode, host.identifyName("FILE.NEW").identity.inode);
  OpenResult made = host.createNewFile("MADE.NEW");
  ASSERT_TRUE(made.status.ok()) << made.status.code;
  EXPECT_TRUE(host.closeFile(made.handle).ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / "MADE.NEW"));
}

// Asked before a change, the host answers as the change itself then does,
// in the operation's own words: a read-only file refuses to be erased,
// and to be opened for writing or made anew where the host holds to its
// attribute (Wine, for root, does not); a replace over it goes on (it
// clears the attribute for the move).
TEST_F(WindowsFiles, WouldAllowAnswersAsTheChangeItself) {
  create("RO.TXT", "read only");
  create("NEW.TMP", "new");
  ASSERT_TRUE(SetFileAttributesW(at("RO.TXT").c_str(), FILE_ATTRIBUTE_READONLY));
  enum class Refused { Yes, No, AsTheHostHolds };
  auto opened = [&](OpenResult result) {
    if (result.status.ok()) host.closeFile(result.handle);
    return result.status;
  };
  struct Change {
    const char* name;
    FileChange change;
    const char* dosName;
    const char* other;
    std::function<HostStatus()> make;
    Refused refused;
  };
  const Change changes[] = {
      {"opened for writing", FileChange::WriteExisting, "RO.TXT", "",
       [&] { return opened(host.openFile("RO.TXT", 2)); }, Refused::AsTheHostHolds},
      {"made anew", FileChange::WriteExisting, "RO.TXT", "",
       [&] { return opened(host.createFile("RO.TXT")); }, Refused::AsTheHostHolds},
      {"erased", FileChange::Erase, "RO.TXT", "", [&] { return host.eraseFile("RO.TXT"); },
       Refused::Yes},
      {"a new file beside it", FileChange::MakeNew, "MADE.NEW", "",
       [&] { return opened(host.createNewFile("MADE.NEW")); }, Refused::No},
      {"replaced", FileChange::MoveOver, "NEW.TMP", "RO.TXT",
       [&] { return host.replaceFile("NEW.TMP", "RO.TXT"); }, Refused::No},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    HostStatus asked = host.wouldAllow(c.change, c.dosName, c.other);
    HostStatus done = c.make();
    if (c.refused != Refused::AsTheHostHolds) {
      EXPECT_EQ(done.ok(), c.refused == Refused::No) << done.hostText;
    }
    EXPECT_EQ(asked.code, done.code);
    EXPECT_EQ(asked.hostPath, done.hostPath);
    EXPECT_EQ(asked.hostText, done.hostText);
  }
  // One volume for two names of a folder, with room on it, and a full
  // disk's words for a write that finds none.
  FreeSpace here = host.freeSpaceAt("RO.TXT");
  ASSERT_TRUE(here.status.ok()) << here.status.hostText;
  EXPECT_GT(here.bytes, 0u);
  EXPECT_GT(here.blockSize, 0u);
  EXPECT_EQ(host.freeSpaceAt("ELSE.TXT").volume, here.volume);
  EXPECT_EQ(here.full.code, dos::kDiskWriteError);
}

// A link at a name is removed itself, or, where the host would remove the
// file it leads to instead (Wine, for a Linux link), refused: the file
// stays either way.
TEST_F(WindowsFiles, AnEntryIsRemovedNeverTheFileALinkLeadsTo) {
  create("victim.txt", "victim");
  if (!makeSymbolicLink("DIR1.NEW", L"victim.txt", false)) GTEST_SKIP() << "no symbolic links";
  EXPECT_EQ(host.createNewFile("DIR1.NEW").status.code, dos::kFileExists);
  IdentityResult entry = host.identifyEntry("DIR1.NEW");
  ASSERT_TRUE(entry.status.ok());
  EXPECT_TRUE(entry.identity.link);
  EXPECT_FALSE(entry.identity.regular);
  // Asked first, the host says what the erasure will meet.
  HostStatus asked = host.wouldAllow(FileChange::Erase, "DIR1.NEW");
  HostStatus erased = host.eraseEntry("DIR1.NEW");
  EXPECT_EQ(asked.code, erased.code);
  EXPECT_EQ(asked.hostText, erased.hostText);
  EXPECT_EQ(asked.hostPath, erased.hostPath);
  EXPECT_EQ(read("victim.txt"), "victim");
  if (erased.ok()) {
    OpenResult made = host.createNewFile("DIR1.NEW");
    ASSERT_TRUE(made.status.ok()) << made.status.code;
    EXPECT_TRUE(host.closeFile(made.handle).ok());
  } else {
    EXPECT_EQ(erased.code, dos::kAccessDenied);
    EXPECT_EQ(erased.hostText, "a link this host removes only with the file it leads to");
  }
  EXPECT_EQ(read("victim.txt"), "victim");
  // The scratch folder goes with a link there that leads nowhere.
  EXPECT_TRUE(host.eraseFile("victim.txt").ok());
}

TEST_F(WindowsFiles, OneRunHoldsTheLockUntilItEnds) {
  auto second = std::make_unique<WindowsPlatform>(dir.path.wstring());
  {
    WindowsPlatform first(dir.path.wstring());
    ASSERT_TRUE(first.lockExclusive("DW-FILE.LCK").ok());
    HostStatus held = second->lockExclusive("DW-FILE.LCK");
    EXPECT_EQ(held.code, dos::kSharingViolation);
    EXPECT_EQ(held.hostPath, (dir.path / "DW-FILE.LCK").string());
    // The file stays readable and empty while locked.
    EXPECT_EQ(read("DW-FILE.LCK"), "");
  }
  EXPECT_TRUE(second->lockExclusive("DW-FILE.LCK").ok());
  EXPECT_EQ(std::filesystem::file_size(dir.path / "DW-FILE.LCK"), 0u);
}

// The lock file is opened for reading only, so a read-only one serves; the
// file this process holds is held by any name; and a link at the lock
// file's name is refused, never followed (where the host shows it as one).
TEST_F(WindowsFiles, TheLockTakesAReadOnlyFileByAnyNameAndNoLink) {
  std::filesystem::create_directory(dir.path / "SUB");
  writeFileBytes(dir.path / "DW-FILE.LCK", "");
  ASSERT_TRUE(SetFileAttributesW(at("DW-FILE.LCK").c_str(), FILE_ATTRIBUTE_READONLY));
  {
    WindowsPlatform other(dir.path.wstring());
    ASSERT_TRUE(host.lockExclusive("DW-FILE.LCK").ok());
    for (const char* name : {"DW-FILE.LCK", "SUB\\..\\dw-file.lck"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(host.lockExclusive(name).ok());
      EXPECT_EQ(other.lockExclusive(name).code, dos::kSharingViolation);
    }
  }
  SetFileAttributesW(at("DW-FILE.LCK").c_str(), FILE_ATTRIBUTE_NORMAL);

  writeFileBytes(dir.path / "TARGET", "kept");
  if (!makeSymbolicLink("SUB\\DW-FILE.LCK", L"..\\TARGET", false) ||
      (GetFileAttributesW(at("SUB\\DW-FILE.LCK").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this host shows no symbolic link as a reparse point";
  }
  HostStatus refused = host.lockExclusive("SUB\\DW-FILE.LCK");
  EXPECT_EQ(refused.code, dos::kAccessDenied);
  EXPECT_EQ(refused.hostText, kLockLinkRefused);
  EXPECT_EQ(read("TARGET"), "kept");
}

TEST_F(WindowsFiles, AKilledRunLeavesNoLock) {
  // Another run, which takes the lock and waits (tests/tools/lock_holder_windows.cpp).
  const std::wstring program = std::filesystem::path(DTW_LOCK_HOLDER).wstring();
  std::wstring command = L"\"" + program + L"\"";
  SetEnvironmentVariableW(L"DTW_TEST_LOCK_HOLDER", dir.path.wstring().c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION run{};
  BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &run);
  SetEnvironmentVariableW(L"DTW_TEST_LOCK_HOLDER", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  CloseHandle(run.hThread);
  while (!std::filesystem::exists(dir.path / "HELD") &&
         WaitForSingleObject(run.hProcess, 20) == WAIT_TIMEOUT) {
  }
  ASSERT_TRUE(std::filesystem::exists(dir.path / "HELD")) << "the other run ended first";
  EXPECT_EQ(host.lockExclusive("DW-FILE.LCK").code, dos::kSharingViolation);
  TerminateProcess(run.hProcess, 9);
  WaitForSingleObject(run.hProcess, INFINITE);
  CloseHandle(run.hProcess);
  EXPECT_TRUE(host.lockExclusive("DW-FILE.LCK").ok());
}

TEST_F(WindowsFiles, OneHostFileHasOneHostPathHoweverItsNameIsSpelled) {
  writeFileBytes(dir.path / "FILES" / "UTIL" / "DIR1.TXT", "listing");
  std::string onDisk = (dir.path / "FILES" / "UTIL" / "DIR1.NEW").string();
  std::string asLinkTarget = "\\\\?\\" + onDisk;
  for (const std::string& name :
       {std::string("FILES\\UTIL\\DIR1.NEW"), std::string("files\\util\\DIR1.NEW"), asLinkTarget}) {
    EXPECT_EQ(host.hostPathOf(name), onDisk) << name;
  }
  // A file that is there has its own spelling too; one in no folder at all
  // is as it was named.
  EXPECT_EQ(host.hostPathOf("files\\util\\dir1.txt"),
            (dir.path / "FILES" / "UTIL" / "DIR1.TXT").string());
  EXPECT_EQ(host.hostPathOf("nowhere\\DIR1.NEW"), (dir.path / "nowhere" / "DIR1.NEW").string());
}

TEST_F(WindowsFiles, DriveVariablesAreWindowsPaths) {
  {
    ScopedEnvironment driveQ("DOSDRIVE_Q", (dir.path / "drive-q").string());
    EXPECT_EQ(host.hostPathOf("Q:\\BBS\\DIR1.TXT"),
              (dir.path / "drive-q" / "BBS" / "DIR1.TXT").string());
  }
  EXPECT_EQ(host.hostPathOf("Q:\\BBS\\DIR1.TXT"), "Q:\\BBS\\DIR1.TXT");
  EXPECT_EQ(host.environment("DOSDRIVE_Q"), "");
}

TEST(WindowsCommandLine, TheProgramsNameIsDroppedAndTheRestSplitAsOnDos) {
  struct Case {
    const wchar_t* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {L"\"C:\\Program Files\\dtw\\downtallywarden.exe\" 3 17", {"3", "17"}},
      {L"downtallywarden.exe\t$1F  4", {"$1F", "4"}},
      {L"downtallywarden \"2 3\"", {"\"2", "3\""}},
      {L"downtallywarden", {}},
      {L"downtallywarden x\u00fc", {"x\xc3\xbc"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitDosArguments(WindowsPlatform::argumentsFromCommandLine(c.line)), c.arguments);
  }
}

// The one loop every read and write goes through: pieces no longer than
// the limit, to the end, or to the first call that fails or moves nothing.
TEST(WindowsChunks, PiecesUpToTheLimitUntilDoneFailedOrStalled) {
  std::vector<DWORD> asked;
  Chunked whole = inChunks(
      10,
      [&](std::size_t, DWORD want, DWORD& moved) {
        asked.push_back(want);
        moved = want;
        return true;
      },
      4);
  EXPECT_EQ(whole.done, 10u);
  EXPECT_EQ(asked, (std::vector<DWORD>{4, 4, 2}));
  EXPECT_EQ(whole.error, 0u);
  EXPECT_FALSE(whole.stalled);

  std::vector<std::size_t> at;
  Chunked failed = inChunks(10, [&](std::size_t done, DWORD, DWORD& moved) {
    at.push_back(done);
    moved = 3;
    if (done < 6) return true;
    SetLastError(ERROR_DISK_FULL);
    return false;
  });
  EXPECT_EQ(at, (std::vector<std::size_t>{0, 3, 6}));
  EXPECT_EQ(failed.done, 6u);
  EXPECT_EQ(failed.error, DWORD{ERROR_DISK_FULL});

  Chunked stalled = inChunks(10, [](std::size_t done, DWORD, DWORD& moved) {
    moved = done == 0 ? 7 : 0;
    return true;
  });
  EXPECT_EQ(stalled.done, 7u);
  EXPECT_TRUE(stalled.stalled);
  EXPECT_EQ(stalled.error, 0u);
}

// A Ctrl-C the test raises itself, caught ahead of the platform's own
// handler while armed, so that the test learns the console delivers one
// without the break being taken.
std::atomic<bool> probeArmed{false};
std::atomic<bool> probeCaught{false};

BOOL WINAPI probeControl(DWORD) {
  if (!probeArmed.load()) return FALSE;
  probeCaught.store(true);
  return TRUE;
}

// Waits for a Ctrl-C the console delivers; false when none comes.
bool ctrlCArrives(const std::atomic<bool>& arrived) {
  for (int tries = 0; tries < 500 && !arrived.load(); ++tries) Sleep(10);
  return arrived.load();
}

TEST(WindowsBreak, ABreakCutsASleepShort) {
  WindowsPlatform host;
  WindowsPlatform::installBreakHandlers();
  SetConsoleCtrlHandler(probeControl, TRUE);
  probeArmed.store(true);
  // Where no console delivers a Ctrl-C (none there, or Wine's), the test
  // delivers it as Windows does: the platform's handler called on a thread
  // of its own.
  const bool console = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) && ctrlCArrives(probeCaught);
  probeArmed.store(false);
  ASSERT_FALSE(host.breakRequested());
  std::thread sysop([console] {
    Sleep(100);
    if (console) {
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    } else {
      onConsoleControl(CTRL_C_EVENT);
    }
  });
  // An hour, unless the break ends it: the test's own time limit is far
  // shorter.
  host.sleepMillis(3'600'000);
  sysop.join();
  EXPECT_TRUE(host.breakRequested());
  // Once a break came, a sleep does not start at all.
  host.sleepMillis(3'600'000);
  SetConsoleCtrlHandler(probeControl, FALSE);
}

// Output into a pipe or a file, as a scheduled task's goes: no console, so
// no screen until the end. Each is made the process's stdout for the time
// the platform looks at it.
TEST(WindowsConsole, APipeGetsNoScreenUntilTheEnd) {
  ScratchDir dir;
  HANDLE readEnd = nullptr;
  HANDLE pipe = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &pipe, nullptr, 0)) << GetLastError();
  HANDLE file = CreateFileW((dir.path / "screen.txt").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  for (const auto& [what, handle] : {std::pair{"a pipe", pipe}, std::pair{"a file", file}}) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
    WindowsPlatform host;
    const bool terminal = host.stdoutIsTerminal();
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    EXPECT_FALSE(terminal) << what;
  }
  CloseHandle(file);
  CloseHandle(pipe);
  CloseHandle(readEnd);
}

}  // namespace
}  // namespace dtw
