// The seam between the program and the host. Everything above platform/
// speaks DOS names and DOS error codes; only implementations of this
// interface touch the host's files, errno, terminal, signals and environment.
// Host paths come up through it only as text: for messages (a status's
// hostPath, hostPathOf), and as the file a link leads to (resolveLinks),
// which the code above hands back down as it is and never takes apart.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "dos/dos_codes.h"

namespace dtw {

// The outcome of one host operation. code 0 is success; otherwise the DOS
// code, plus the host's own words for the person who has to fix it.
struct HostStatus {
  int code = dos::kOk;
  std::string hostPath;  // the host file the DOS name came to, if known
  std::string hostText;  // the host's error text, e.g. "Is a directory"
  // The name is a FIFO, a device or a socket, refused with code 5 without
  // being opened in a way that could wait: a caller that passes the file
  // over says so, since the sysop put something odd in its place.
  bool specialFile = false;
  // The file is held open by another program that does not let it be
  // replaced (a node reading a listing on a host whose readers lock it),
  // still so once the host has waited a while for it.
  bool heldOpen = false;
  // The name is on a DOS drive the host has no folder for (on a POSIX host,
  // DOSDRIVE_X is not set): that drive's letter, upper case; else 0. Every
  // name on the drive fails alike, and a caller says so once for all.
  char unmappedDrive = 0;
  bool ok() const { return code == dos::kOk; }
};

using FileHandle = int;
inline constexpr FileHandle kNoHandle = -1;

struct OpenResult {
  FileHandle handle = kNoHandle;
  HostStatus status;
};

struct ReadResult {
  std::size_t count = 0;  // fewer than asked only at the end of the file
  HostStatus status;
};

struct SizeResult {
  std::uint64_t size = 0;
  HostStatus status;
};

// Which file a name or a handle stands for, and its state: two identities
// are the same file in the same state when every field but links agrees.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanos = 0;  // the time of the last change of its bytes
  std::uint64_t links = 1;         // the names (hard links) the file has
  bool regular = true;             // a plain file, not a directory, device, FIFO or socket
  bool link = false;               // a symbolic link itself (identifyEntry only)
};

struct IdentityResult {
  FileIdentity identity;
  HostStatus status;
};

inline bool sameFileUnchanged(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNanos == b.modifiedNanos;
}

// A name as the host file behind it: for a symbolic link, the file it leads
// to at last, as a name this platform takes back; otherwise the name itself.
struct ResolvedName {
  std::string name;
  bool isLink = false;
  HostStatus status;
  // The name's folder holds another spelling of it as well (DIR1.txt beside
  // DIR1.TXT), one that DOS programs may take for it: name is the one this
  // platform takes. Never on a host whose names ignore case.
  bool otherSpellings = false;
};

// The host's words for a lock file refused because a link stands at its name.
inline constexpr const char* kLockLinkRefused = "a symbolic link, which a lock file must not be";

// Several files made durable together; failed is the index of a name whose
// flush failed (the first on the part of the disk that failed).
struct SyncResult {
  std::size_t failed = 0;
  HostStatus status;
};

// A change to the host's files, asked about before it is made (wouldAllow).
enum class FileChange {
  // A new file made at a name where nothing stands (createFile,
  // createNewFile): the folder takes a new entry.
  MakeNew,
  // An existing file opened for writing, or cut to nothing by a create
  // over it: the file's own permission.
  WriteExisting,
  // The file at the name erased (eraseFile, eraseEntry).
  Erase,
  // The file at the name put in place of the one at the other name
  // (replaceFile, renameOver): both folders change.
  MoveOver,
};

// The free space of the file system a name lies on.
struct FreeSpace {
  std::uint64_t volume = 0;     // which file system: the same for two names on one
  std::uint64_t bytes = 0;      // what this process may still write there
  std::uint64_t blockSize = 1;  // a file takes whole blocks of this size
  // What a write meets there once the space has run out (its code and the
  // host's words; the host path is the file written).
  HostStatus full;
  // The largest file this process may make (a file-size limit), and what a
  // write beyond it meets.
  std::uint64_t largestFile = UINT64_MAX;
  HostStatus tooLarge;
  HostStatus status;
};

// The seam has three clients, and a part for each: the stages' files
// (HostFiles), the console's terminal and clock (HostTerminal), and the
// process itself: its environment, its break and its end (HostProcess).
// A Platform is all three, for the host one run works on; code that needs
// only one part takes that part, as the overlays of platform/ override
// only the files (PlatformWrapper).
//
// Every operation of a part is the host's answer now: none of them leaves
// a promise for a later call to keep (an identity taken stands for nothing
// at the next rename), so that the reads may be made in any order, and
// from another thread where an implementation says so.
class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // Opens an existing file. dosMode is the DOS open-mode byte: bits 0-2 are
  // the access (0 read, 1 write, 2 read/write), the sharing bits above them
  // are the DOS program's business and need nothing on a host whose readers
  // never lock writers out. A directory cannot be opened as a file (code 5),
  // nor a FIFO, a device or a socket (code 5, specialFile).
  virtual OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) = 0;
  // Creates a file for reading and writing, replacing an existing one.
  virtual OpenResult createFile(std::string_view dosName) = 0;
  // Creates a file for reading and writing only where nothing stands at
  // the name: never through a symbolic link, never over a file that is
  // there. A file or a link at the name fails with code 80 and is left as
  // it is; a directory or a special file there fails as createFile does.
  virtual OpenResult createNewFile(std::string_view dosName) = 0;
  virtual ReadResult readFile(FileHandle file, std::span<std::uint8_t> into) = 0;
  // Reads at offset without moving the file's position for readFile.
  virtual ReadResult readFileAt(FileHandle file, std::uint64_t offset,
                                std::span<std::uint8_t> into) = 0;
  // Writes all bytes; a short write is code 101.
  virtual HostStatus writeFile(FileHandle file, std::span<const std::uint8_t> bytes) = 0;
  virtual HostStatus seekFile(FileHandle file, std::uint64_t offset) = 0;
  virtual SizeResult fileSize(FileHandle file) = 0;
  // Makes what was written durable (flushes it to the disk).
  virtual HostStatus syncFile(FileHandle file) = 0;
  virtual HostStatus closeFile(FileHandle file) = 0;
  virtual HostStatus eraseFile(std::string_view dosName) = 0;
  // Removes the entry at the name itself: a symbolic link there is removed,
  // never the file it leads to. A host that cannot remove a link without
  // removing that file (Wine, for a link of the Linux file system below
  // it) refuses with code 5, and both stay.
  virtual HostStatus eraseEntry(std::string_view dosName) = 0;
  // Puts the complete file newName in the place of oldName in one step: at
  // every moment oldName is either the old file or the new one. The new file
  // takes the permissions (and owner where the host allows) of the file at
  // oldName as the rename finds it, and the old one's spelling on disk; the
  // directory is synced afterwards.
  virtual HostStatus replaceFile(std::string_view newName, std::string_view oldName) = 0;
  // Makes what happened to the directory entry of dosName durable: its
  // creation or its removal.
  virtual HostStatus syncDirectoryOf(std::string_view dosName) = 0;
  // replaceFile without the flush of the directory: the caller makes it
  // durable, with others, through syncTogether.
  virtual HostStatus renameOver(std::string_view newName, std::string_view oldName) = 0;
  // Makes durable, all at once, what was written to the named files (closed
  // ones too) and what happened to their directory entries. Cheaper than a
  // syncFile and a syncDirectoryOf for each, which wait for the disk one by
  // one.
  virtual SyncResult syncTogether(std::span<const std::string> dosNames) = 0;
  // The identity of an open file, or of the file a name comes to now (a
  // symbolic link followed); a name that comes to no file fails with 2 or 3.
  virtual IdentityResult identifyFile(FileHandle file) = 0;
  virtual IdentityResult identifyName(std::string_view dosName) = 0;
  // The identity of the entry at the name itself: a symbolic link there is
  // not followed (link set, regular not). It is asked for what an earlier
  // run left: a host that has read the name's folder in this run may take
  // a name that read did not list as not there, without a look, so that an
  // entry others made there since may go unseen until a create meets it.
  virtual IdentityResult identifyEntry(std::string_view dosName) = 0;
  // The file behind dosName, symbolic links followed; a name that is no
  // link, or comes to nothing, is given back as it is.
  virtual ResolvedName resolveLinks(std::string_view dosName) = 0;
  // The host path a DOS name comes to, for messages.
  virtual std::string hostPathOf(std::string_view dosName) = 0;

  // Whether dosName is a folder on the host: a success, or why not (code 3)
  // with the host path it came to and the host's words.
  virtual HostStatus findDirectory(std::string_view dosName) = 0;

  // Whether the host would let this process make the change now, asked
  // without making it: what its permissions, the folders' and the mount's
  // say (the folder writable and searchable, a sticky folder's rule, a
  // read-only file or volume). A success, or the status the operation
  // itself would fail with: its DOS code, the host path it names, the
  // host's words. What stands at the names (a file, a directory, nothing)
  // is not asked: a name not there passes. otherName is the name moved
  // over, for MoveOver only.
  virtual HostStatus wouldAllow(FileChange change, std::string_view dosName,
                                std::string_view otherName = {}) = 0;
  // The free space of the file system the folder of dosName lies on.
  virtual FreeSpace freeSpaceAt(std::string_view dosName) = 0;

  // One try, without waiting, at the exclusive lock that keeps a second run
  // out: an advisory lock on the file dosName, made empty if it is missing
  // and left in place. Code 32 while another process holds it. The file is
  // opened with no more access than the host's lock needs and never through
  // a link: a symbolic link (a reparse point) at dosName is refused with
  // code 5 and kLockLinkRefused. A file this process holds the lock of
  // already, by whatever name, is held: a success. Once taken a lock is held
  // until the process ends, and the host lets go of it however the process
  // ends, so that a killed run never leaves a stale lock.
  virtual HostStatus lockExclusive(std::string_view dosName) = 0;
};

class HostTerminal {
 public:
  virtual ~HostTerminal() = default;

  // Decided once: is standard output a terminal that takes VT sequences?
  virtual bool stdoutIsTerminal() = 0;
  // Writes to stdout. A write that fails (a full disk, a closed pipe) never
  // stops the run: the board's files come first. It is kept here, nothing
  // more is written, and exitVia tells of it at the end.
  void writeStdout(std::string_view bytes) {
    if (!stdoutLost_.ok()) return;
    HostStatus status = putStdout(bytes);
    if (!status.ok()) stdoutLost_ = std::move(status);
  }
  // The first write to stdout that failed, or a success.
  const HostStatus& stdoutLost() const { return stdoutLost_; }
  virtual void writeStderr(std::string_view bytes) = 0;
  virtual std::uint64_t monotonicMillis() = 0;
  // Waits this long; a break cuts the wait short.
  virtual void sleepMillis(std::uint32_t millis) = 0;

 protected:
  // Writes all bytes to stdout, or says why it could not (code 101 and the
  // host's words).
  virtual HostStatus putStdout(std::string_view bytes) = 0;
  // A platform that stands for one process after another (a fake's) starts
  // the next one with its stdout whole.
  void forgetLostStdout() { stdoutLost_ = {}; }

 private:
  HostStatus stdoutLost_;
};

class HostProcess {
 public:
  virtual ~HostProcess() = default;

  // The value of an environment variable, whole; unset reads as empty.
  virtual std::string environment(std::string_view name) = 0;
  // True once the user asked the run to stop (Ctrl-C, SIGTERM). One load
  // and no call: it is asked at every line the run reads.
  bool breakRequested() const { return breakWord().load(std::memory_order_relaxed) != 0; }
  // The word a break sets, nonzero from then on.
  const std::atomic<int>& breakWord() const { return *breakWord_; }
  // Ends the process; the run's way out is exitVia, which tells of a lost
  // stdout first.
  [[noreturn]] virtual void exitProcess(int code) = 0;

 protected:
  // Where the host's break handler records a break; until it is set, none
  // arrives. A lock-free atomic, so that a signal handler may store to it.
  void watchBreakWord(const std::atomic<int>& word) { breakWord_ = &word; }

 private:
  static_assert(std::atomic<int>::is_always_lock_free);
  static inline const std::atomic<int> kNoBreak{0};
  const std::atomic<int>* breakWord_ = &kNoBreak;
};

class Platform : public HostFiles, public HostTerminal, public HostProcess {};

// The exit code of a run whose output could not all be written, and that
// ended without a code of its own.
inline constexpr int kOutputLostExitCode = 101;

// The one way out of a run: exitProcess does not come back. A run whose
// stdout failed says so in one line on stderr, and a run that would have
// ended well ends with kOutputLostExitCode: a cron job or a pipe's reader
// that lost the screen or a dry run's report must not take it for a run
// that told all. A run that stopped for a reason of its own keeps its code.
[[noreturn]] inline void exitVia(Platform& host, int code) {
  if (const HostStatus& lost = host.stdoutLost(); !lost.ok()) {
    std::string line = "downtallywarden: the output could not be written";
    if (!lost.hostText.empty()) line.append(": ").append(lost.hostText);
    host.writeStderr(line.append("\n"));
    if (code == 0) code = kOutputLostExitCode;
  }
  host.exitProcess(code);
  std::abort();  // an implementation that came back is broken
}

}  // namespace dtw
