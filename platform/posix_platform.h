// The platform on a POSIX host (Linux): DOS names mapped onto host paths,
// errno mapped onto DOS codes, the terminal, signals and the environment.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace dtw {

// A DOS name resolved on the host. code is 0, or the DOS code that an open
// of this name must fail with (a drive with no mapping, a NUL in the name, a
// ".." above a drive's root), and why is the host text that says which.
struct HostName {
  std::string path;
  int code = dos::kOk;
  std::string why;
  // path is what the run knew of the name, not looked for on the host (see
  // Lookup::TrustKnown): an operation that finds nothing there resolves the
  // name again with Lookup::Check.
  bool unchecked = false;
  // The host has just found nothing at path, in any spelling looked for.
  bool missing = false;
};

// How a name whose every folder on the way is known, or taken as spelled,
// is confirmed: Check asks the host whether path is there (and looks for
// the name case-blind when it is not); TrustKnown leaves that to the
// operation made on path, which is as sure and costs no call of its own.
enum class Lookup { Check, TrustKnown };

// What a run has learned of the host folders it looked into for a name's
// spelling: each folder is read at most once, and kept true as the run
// creates, renames and removes files through the platform. Others (the
// nodes, the sysop) may change a folder meanwhile: an entry it lists that
// has gone shows when the path is tried, and the folder is read again; a
// name it does not list is looked for again on the disk in its own, its
// upper-case and its lower-case spelling before it is taken as absent.
struct FolderSpellings {
  // Each spelling of a folder's entries, by the entry's upper-case spelling;
  // the spellings in byte order, so that the first is the one taken.
  using Folder = std::unordered_map<std::string, std::vector<std::string>>;
  std::unordered_map<std::string, Folder> folders;  // by host path
  std::size_t reads = 0;                            // folders read from the host so far
};

// The host's spelling of what `path` (a file made or found through a
// resolved name) is now, or that it is gone.
void noteCreated(FolderSpellings& known, const std::string& path);
void noteRemoved(FolderSpellings& known, const std::string& path);

// Maps a DOS name onto a host path. "\" and "/" both separate components.
// "X:" is drive X, mapped by the variable DOSDRIVE_X; a leading separator is
// a host absolute path; anything else is relative to currentDir (empty: the
// process's current directory). "." is the same folder and ".." the one
// above, taken from the name itself: on a drive never above its root.
// Each component is found case-insensitively when its exact spelling is
// absent (several matches: the byte-wise smallest); one that matches
// nothing keeps its own spelling, which is the name a create makes.
// driveRoot gives the host directory of a drive letter (upper case), or the
// empty text for a drive with no mapping.
// foundMissing: a host path just found missing by an lstat, not asked again.
HostName resolveDosName(std::string_view dosName, const std::string& currentDir,
                        const std::function<std::string(char letter)>& driveRoot,
                        FolderSpellings& known, Lookup lookup = Lookup::Check,
                        const std::string& foundMissing = {});

// errno to DOS code. pathMissing: for ENOENT, whether a directory on the way
// is missing (DOS says "path not found" then, not "file not found").
int dosCodeFromErrno(int error, bool pathMissing);

class PosixPlatform : public Platform {
 public:
  // currentDir: where relative DOS names live; empty means the process's own
  // current directory, taken once here.
  explicit PosixPlatform(std::string currentDir = {});
  ~PosixPlatform() override;

  OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) override;
  OpenResult createFile(std::string_view dosName) override;
  OpenResult createNewFile(std::string_view dosName) override;
  ReadResult readFile(FileHandle file, std::span<std::uint8_t> into) override;
  ReadResult readFileAt(FileHandle file, std::uint64_t offset,
                        std::span<std::uint8_t> into) override;
  HostStatus writeFile(FileHandle file, std::span<const std::uint8_t> bytes) override;
  HostStatus seekFile(FileHandle file, std::uint64_t offset) override;
  SizeResult fileSize(FileHandle file) override;
  HostStatus syncFile(FileHandle file) override;
  HostStatus closeFile(FileHandle file) override;
  HostStatus eraseFile(std::string_view dosName) override;
  HostStatus eraseEntry(std::string_view dosName) override;
  HostStatus replaceFile(std::string_view newName, std::string_view oldName) override;
  HostStatus syncDirectoryOf(std::string_view dosName) override;
  HostStatus renameOver(std::string_view newName, std::string_view oldName) override;
  SyncResult syncTogether(std::span<const std::string> dosNames) override;
  IdentityResult identifyFile(FileHandle file) override;
  IdentityResult identifyName(std::string_view dosName) override;
  IdentityResult identifyEntry(std::string_view dosName) override;
  ResolvedName resolveLinks(std::string_view dosName) override;
  std::string hostPathOf(std::string_view dosName) override;
  HostStatus findDirectory(std::string_view dosName) override;
  HostStatus lockExclusive(std::string_view dosName) override;

  std::string environment(std::string_view name) override;

  bool stdoutIsTerminal() override;
  void writeStdout(std::string_view bytes) override;
  void writeStderr(std::string_view bytes) override;
  std::uint64_t monotonicMillis() override;
  void sleepMillis(std::uint32_t millis) override;
  [[noreturn]] void exitProcess(int code) override;

  // Catches SIGINT and SIGTERM so that the run can stop at its next check
  // instead of dying between two writes, and lets them through when the
  // process was started with them blocked; ignores SIGPIPE and SIGXFSZ, so
  // that a closed stdout or a file-size limit fails a write instead of
  // killing the run between two. Called by the program's entry before any
  // other code of the program runs.
  static void installBreakHandlers();

  // How many host folders this platform has read to find a spelling.
  std::size_t folderReads() const { return spellings_.reads; }

 private:
  HostName resolve(std::string_view dosName, Lookup lookup = Lookup::Check,
                   const std::string& foundMissing = {});
  // missing: when given, an open that finds nothing at path (ENOENT) sets
  // it and fails without a status, for the caller to look again.
  OpenResult openRegular(const std::string& path, int flags, bool* missing = nullptr);
  HostStatus failure(int error, const std::string& path);
  // What a create that made path through file knows of it from then on.
  void noteMade(const std::string& path, FileHandle file);
  HostStatus syncDirectory(const std::string& dir);
  // The rename of replaceFile and renameOver; folder is the host directory
  // of the file replaced.
  HostStatus moveIntoPlace(std::string_view newName, std::string_view oldName, std::string& folder);
  // What identifyName last found at a host path, until the next name is
  // resolved.
  struct Identified {
    bool valid = false;
    std::string path;
    struct stat info;
  };
  // One try of moveIntoPlace with the names looked up as lookup says;
  // lookAgain when a name taken as the run knows it is not there.
  HostStatus moveOnce(std::string_view newName, std::string_view oldName, Lookup lookup,
                      const Identified& seen, std::string& folder, bool& lookAgain);
  const std::string& pathOf(FileHandle file) const;

  std::string currentDir_;
  FolderSpellings spellings_;           // for the run: the platform lives as long
  std::vector<std::string> openPaths_;  // host path by handle, for messages
  // What the open of a handle found it to be, until the first write through
  // it or its identity is asked: an identity taken right after the open
  // needs no second fstat.
  struct OpenedAs {
    bool valid = false;
    struct stat info;
  };
  std::vector<OpenedAs> openedAs_;  // by handle
  // The run's locks, each held until the end, with the file it is on.
  struct HeldLock {
    int fd;
    dev_t device;
    ino_t inode;
  };
  std::vector<HeldLock> locks_;
  Identified identified_;
  // The permissions and owner each file the run created got from its
  // create, by host path, until it is renamed or erased.
  struct CreatedAs {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  std::unordered_map<std::string, CreatedAs> created_;
};

}  // namespace dtw
