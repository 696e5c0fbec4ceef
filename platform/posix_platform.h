// The platform on a POSIX host (Linux): DOS names mapped onto host paths
// (posix_names.h), errno mapped onto DOS codes, the terminal, signals and
// the environment. Its sources: posix_platform_files.cpp (opening, reading
// and writing files, their identities), posix_platform_moves.cpp (erasing,
// replacing, making durable), posix_platform_host.cpp (the rest of the
// host: environment, terminal, break, clock, locks).
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/known_folders.h"
#include "platform/platform.h"
#include "platform/posix_names.h"

namespace dtw {

// errno to DOS code. pathMissing: for ENOENT, whether a directory on the way
// is missing (DOS says "path not found" then, not "file not found").
int dosCodeFromErrno(int error, bool pathMissing);

// A file the run has just made at path (open as fd) belongs to the board:
// read and write for its owner and read for the others (0644), whatever
// the umask, and, in a run that may give files away (root's), the owner
// and group of the folder it was made in, so that a run started by hand as
// root leaves nothing the board's own nightly runs cannot open. A file
// system that keeps no owners or modes leaves the file as it was made.
// made is what the create gave the file (its fstat): only what differs from
// the board's is changed, so that a run of the board's own user, with the
// usual umask, makes no call beyond the create. known, when given, keeps
// the folder's owner once asked, for the next file made there. Returns
// whether it changed the file.
bool giveToBoard(int fd, const std::string& path, const struct stat& made,
                 KnownFolders* known = nullptr);

// readFile and readFileAt may be made from other threads beside the other
// operations, which one thread makes at a time (serialized_files.h).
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
  HostStatus wouldAllow(FileChange change, std::string_view dosName,
                        std::string_view otherName = {}) override;
  FreeSpace freeSpaceAt(std::string_view dosName) override;

  std::string environment(std::string_view name) override;

  bool stdoutIsTerminal() override;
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

 protected:
  HostStatus putStdout(std::string_view bytes) override;

 private:
  HostName resolve(std::string_view dosName, Lookup lookup = Lookup::Check,
                   const std::string& foundMissing = {});
  // missing: when given, an open that finds nothing at path (ENOENT) sets
  // it and fails without a status, for the caller to look again.
  OpenResult openRegular(const std::string& path, int flags, bool* missing = nullptr);
  HostStatus failure(int error, const std::string& path);
  HostStatus lockFileRefused(int error, const std::string& path);
  // What a create that made path through file knows of it from then on;
  // madeAnew: nothing stood there before, and the file is the board's.
  void noteMade(const std::string& path, FileHandle file, bool madeAnew);
  IdentityResult identifyAt(std::string_view dosName, bool followLinks);
  static HostStatus unmapped(const HostName& name, std::string_view dosName);
  static HostStatus refusedAsSpecial(mode_t mode, const std::string& path);
  HostStatus syncDirectory(const std::string& dir);
  // The rename of replaceFile and renameOver; folder is the host directory
  // of the file replaced.
  HostStatus moveIntoPlace(std::string_view newName, std::string_view oldName, std::string& folder);
  // One try of moveIntoPlace with the names looked up as lookup says;
  // lookAgain when a name taken as the run knows it is not there.
  HostStatus moveOnce(std::string_view newName, std::string_view oldName, Lookup lookup,
                      std::string& folder, bool& lookAgain);
  // gone: a name taken as the run knows it is not there (nothing given).
  HostStatus giveModeAndOwner(const HostName& from, const struct stat& old, bool& gone);
  std::string pathOf(FileHandle file) const;
  // Whether the folder of path holds another spelling of its last name
  // than the file found there (info).
  bool otherSpellingsOf(const std::string& path, const struct stat& info);

  std::string currentDir_;
  KnownFolders known_;  // for the run: the platform lives as long
  // An open file, by handle: its host path for messages, and what its open
  // found it to be, until the first write through it or its identity is
  // asked: an identity taken right after the open needs no second fstat.
  struct OpenFile {
    std::string path;  // empty: no file open at this handle
    bool openedAsValid = false;
    struct stat openedAs;
    // Where readFile and writeFile are in the file (when a failed one has
    // not left it unknown), and its end as the run last knew it: its size
    // at the open, or past that the end of what the run wrote. A read that
    // comes short at or past that end has met the file's end, and needs no
    // second read to say so.
    std::uint64_t offset = 0;
    bool offsetKnown = true;
    std::uint64_t knownEnd = 0;
  };
  // Guards the table's shape for readFile and readFileAt, which other
  // threads may make beside one thread's other operations: they look at
  // their handle's entry under it, and the opens and closes change the
  // table under it.
  mutable std::mutex filesMutex_;
  std::vector<OpenFile> files_;
  OpenFile* fileAt(FileHandle file);
  // The run's locks, each held until the end, with the file it is on.
  struct HeldLock {
    int fd;
    dev_t device;
    ino_t inode;
  };
  std::vector<HeldLock> locks_;
};

}  // namespace dtw
