// The platform of the unit tests, the fault sweep and the fuzz targets: a
// disk in memory (the files and their handles in a MemoryFileStore, the
// names, folders and permissions here), and everything else of the host
// (environment, terminal, clock, break, exit) under the test's control.
// Every file operation is logged, and any of them can be made to fail
// (FaultInjection): the Nth of a kind, or the kth of a whole run alone or
// from then on; or have something happen right before it (OperationHooks).
//
// The disk answers as the POSIX layer does on a real one: names are found
// whatever their letter case, a file keeps the spelling it was made with,
// a missing directory on the way is "path not found", a directory is not a
// file, an erased or replaced file stays readable while it is open, and
// every error is the one the host would report, mapped and worded as the
// host's platform does (errno and strerror on POSIX, the Windows error and
// its message on Windows). Nothing reaches the host's disk, so an input can name any
// file it likes, and nothing of one test is left for the next.
// exitProcess throws ExitCalled so that a test sees how a run ended.
//
// The disk also keeps, for every file and folder, what is durable beside
// what is merely written: a file's bytes as of its last flush (syncFile,
// syncTogether), a folder's entries as of its last flush (syncDirectoryOf,
// replaceFile, syncTogether). A power cut throws away what no flush made
// durable, each file and each folder on its own (UnflushedChanges); what a
// test puts on the disk itself is durable at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/memory_file_store.h"
#include "platform/platform.h"
#include "platform/run_end.h"
#include "tests/support/disk_entry.h"
#include "tests/support/disk_operations.h"
#include "tests/support/fault_injection.h"
#include "tests/support/host_errors.h"
#include "tests/support/operation_hooks.h"
#include "tests/support/power_cut.h"

namespace dtw::testing {

// How a run ended, to a test: the fake's exit and the unwinding of the
// run's own ends (a stop, a break, endRun) are one type, so that a test that
// calls a stage alone sees its stop as a whole run's test sees the exit.
using ExitCalled = RunEnd;

// How an action ended: the exit code it stopped the run with, or -1 when it
// returned.
int exitCodeOf(const std::function<void()>& action);

// The disk holds no file larger than this: a write beyond it fails as a
// full disk does, so that an input naming a far offset costs no memory.
inline constexpr std::size_t kDiskSize = std::size_t{16} << 20;

class MemoryPlatform : public Platform {
 public:
  // currentDir: the DOS directory relative names live in; it exists from
  // the start, and so does its drive. A drive with nothing on it is a drive
  // the host does not have.
  explicit MemoryPlatform(std::string_view currentDir = "C:\\BBS");

  // The one spelling of a name's file: absolute, upper case, "\" between
  // components, "." and ".." taken away.
  std::string key(std::string_view dosName) const;
  // Makes a file with these bytes, and the directories on its way.
  void put(std::string_view dosName, std::string_view bytes);
  void put(std::string_view dosName, const Bytes& bytes);
  // Adds bytes at the end of a file (makes it when there is none), as a
  // node writing its log does.
  void append(std::string_view dosName, std::string_view bytes);
  void makeDirectory(std::string_view dosName);
  // Takes a file or a directory away, as a sysop would between runs.
  void remove(std::string_view dosName);
  bool isDirectory(std::string_view dosName) const { return isDirectoryKey(key(dosName)); }
  // The file's bytes as they are now, or nullptr when there is none: the
  // same file gives the same pointer, for as long as the disk lives, its
  // bytes as of the last find.
  const Bytes* find(std::string_view dosName) const;
  // The file's bytes as text, or nothing when there is none.
  std::optional<std::string> text(std::string_view dosName) const;
  // Every file on the disk, by its whole name as spelled on the disk.
  std::map<std::string, std::string> files() const;
  // The names in a directory as spelled on the disk, in key order.
  std::vector<std::string> namesIn(std::string_view dosDir) const;
  // Where the next read or write of an open file takes place.
  std::uint64_t positionOf(FileHandle file) const;

  // Fails the nth (1-based) operation of kind op whose DOS name contains
  // nameContains (empty: any name) with DOS code `code`. A replace failed
  // with code 32 is a file another program holds open (heldOpen).
  void failOn(Op op, int nth, int code, std::string nameContains = {}) {
    faults_.failOn(op, nth, code, std::move(nameContains));
  }
  // Fails the kth (1-based) file operation of any kind, counted over the
  // whole run, and with FromThenOn every later one too. Each fails as the
  // host would for that kind of operation, with its errno mapped as the
  // platform maps it and its strerror text; a failed operation does
  // nothing on disk.
  void failOperation(int k, FaultSpan span) { faults_.failOperation(k, span); }
  // The end of a run's process: its open files are closed and its faults
  // and break forgotten; the disk stays as the run left it.
  void endProcess();
  // The power goes right before the kth (1-based) file operation of the
  // run, which then throws PowerCut instead of being made.
  void cutPowerAt(int k, PowerLoss loss) { power_.cutAt(k, loss); }
  // The power goes now: the disk keeps what was durable, and what `loss`
  // spares of the rest; the open files are gone. Everything on the disk is
  // durable afterwards.
  void cutPower(PowerLoss loss);
  // The kth (1-based) file operation of the run throws std::bad_alloc, as
  // an allocation anywhere in the run may when memory runs out.
  void outOfMemoryAt(int k) { outOfMemoryAt_ = k; }
  // A break arrives once `reads` more file reads have been made (0: now).
  void breakAfterReads(int reads) {
    breakAfterReads_ = reads;
    updateBreak();
  }
  // A break arrives once the clock has come to `millis`.
  void breakAtMillis(std::uint64_t millis) {
    breakAtMillis_ = millis;
    updateBreak();
  }
  // The run's locks: taken at once, unless another run holds the one on
  // dosName (empty: every one) until the clock has come to `millis`.
  void lockHeldUntil(std::uint64_t millis, std::string_view dosName = {}) {
    lockHeldUntil_[dosName.empty() ? std::string() : key(dosName)] = millis;
  }
  // The number a directory is identified by from now on, in place of its
  // entry's place in memory, for a test that orders folders by it.
  void numberDirectory(std::string_view dosName, std::uint64_t inode) {
    directoryNumbers_[key(dosName)] = inode;
  }
  // What the host refuses to change, for the operations and for wouldAllow
  // alike, each failing as the host would: a file this process may not
  // write (no write permission; on Windows its read-only attribute, which
  // keeps it from being erased too), a folder whose entries it may not
  // change, a drive mounted read-only.
  void makeReadOnly(std::string_view dosName) { readOnly_.insert(key(dosName)); }
  void makeFolderUnwritable(std::string_view dosDir) { unwritable_.insert(key(dosDir)); }
  void makeDriveReadOnly(char letter) { readOnlyDrives_.insert(driveOf(letter)); }
  // The drive has only this many bytes free from now on: a write that
  // grows its files beyond them fails as on a full disk, and erasing or
  // cutting a file gives its bytes back.
  void limitFreeSpace(char letter, std::uint64_t bytes) {
    capacity_[driveOf(letter)] = bytesOn(driveOf(letter)) + bytes;
  }
  // A symbolic link at dosName, in place of anything there, as the lock
  // sees it: refused. No other operation knows of links on this disk.
  void putLink(std::string_view dosName);
  std::uint64_t now() const { return clock_; }
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void setTerminal(bool terminal) { terminal_ = terminal; }
  void advanceClock(std::uint64_t millis) {
    clock_ += millis;
    updateBreak();
  }

  // Called as each file operation is logged, before it is made: what a test
  // has happen between two steps of the run (a break arriving, or a look
  // for one, as a screen write or a line read there would make).
  std::function<void(const Operation&)> beforeOperation;

  std::string out;                    // what went to stdout
  std::string err;                    // what went to stderr
  std::vector<Operation> operations;  // every file operation of the run
  int clockReads = 0;
  std::uint64_t millisSlept = 0;
  // The texts of the operations, but for the reads and the sizes.
  std::vector<std::string> opTexts() const;
  // The names an open was tried on, as given.
  std::vector<std::string> opened() const;
  // The replacements that put a file in place.
  int replacements() const;

  OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) override;
  OpenResult createFile(std::string_view dosName) override;
  // Logged as a create: a file at the name is left and refused (code 80).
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
  // The disk in memory has no links: a file's place in memory is its
  // inode, and each change of its bytes moves its time on.
  IdentityResult identifyFile(FileHandle file) override;
  IdentityResult identifyName(std::string_view dosName) override;
  // Logged as an identify; with no links, the entry is the file.
  IdentityResult identifyEntry(std::string_view dosName) override;
  ResolvedName resolveLinks(std::string_view dosName) override;

  // Runs action right before the nth (1-based) operation of kind op is
  // made: what another program does to the board's files meanwhile.
  void before(Op op, int nth, std::function<void()> action) {
    hooks_.before(op, nth, std::move(action));
  }
  std::string hostPathOf(std::string_view dosName) override;
  HostStatus findDirectory(std::string_view dosName) override;
  HostStatus lockExclusive(std::string_view dosName) override;
  HostStatus wouldAllow(FileChange change, std::string_view dosName,
                        std::string_view otherName = {}) override;
  FreeSpace freeSpaceAt(std::string_view dosName) override;

  std::string environment(std::string_view name) override;
  bool stdoutIsTerminal() override { return terminal_; }
  void writeStderr(std::string_view bytes) override { err.append(bytes); }
  std::uint64_t monotonicMillis() override {
    ++clockReads;
    return clock_;
  }
  // Time passes only here: a sleep cut short by a break ends at it.
  void sleepMillis(std::uint32_t millis) override;
  [[noreturn]] void exitProcess(int code) override { throw ExitCalled{code}; }

  // stdout as a full disk or a closed pipe: once out holds stdoutRoom
  // bytes, a write takes what fits and fails with stdoutFailure.
  std::size_t stdoutRoom = std::numeric_limits<std::size_t>::max();
  HostStatus stdoutFailure{dos::kDiskWriteError, {}, "No space left on device"};

 protected:
  HostStatus putStdout(std::string_view bytes) override {
    std::size_t room = stdoutRoom - std::min(stdoutRoom, out.size());
    out.append(bytes.substr(0, room));
    return bytes.size() <= room ? HostStatus{} : stdoutFailure;
  }

 private:
  using Entry = DiskEntry;
  // A DOS name looked up: its key, or the DOS code of a name that comes to
  // no place at all (no such drive, a NUL), and what stands in its way.
  struct Lookup {
    int unmapped = dos::kOk;
    std::string key;
    int wayError = 0;  // ENOENT or ENOTDIR: a directory on the way is missing or a file
    Entry* entry = nullptr;
  };
  // An open file: an erased or replaced one stays readable while open; its
  // name is the one it was opened by (for the log), its key its place.
  using Open = OpenStoredFile;

  std::string keyOf(std::string_view dosName, int& unmapped) const;
  std::string spelled(const std::string& key) const;
  Lookup look(std::string_view dosName);
  bool isDirectoryKey(std::string_view key) const;
  HostStatus failure(int error, const std::string& key) const;
  HostStatus refusal(const Lookup& name, std::string_view dosName) const;
  HostStatus moveEntry(const Lookup& from, const Lookup& to, std::string_view oldName);
  // The file at dosName, or nullptr when none is there.
  const StoredFile* fileAt(std::string_view dosName) const;
  // A new empty file at the name looked up, where nothing stands.
  Entry& makeFileAt(const Lookup& name, std::string_view dosName);
  FileHandle openOn(const Entry& entry, std::string_view dosName, const std::string& key,
                    int access);
  static char driveOf(char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  }
  // The bytes of the files on a drive.
  std::uint64_t bytesOn(char drive) const;
  // The errno the host gives a change of the file at key (and, moving it
  // over, of the one at otherKey) that it refuses, or 0.
  int refusedChange(FileChange change, const std::string& key, const std::string& otherKey) const;
  // The errno a write of count bytes at the open file's position meets, or 0.
  int refusedWrite(const Open& open, std::size_t count) const;
  Open* handle(FileHandle file) { return store_.find(file); }
  // An operation on an open file, logged by the name it was opened by and
  // given its fault: the file, or (null) the status the operation fails
  // with. Its text is verb, the name and detail.
  struct OnHandle {
    Open* open;
    HostStatus status;
  };
  OnHandle onHandle(FileHandle file, Op op, std::string_view verb, std::string_view detail = {});
  // Logs the operation and decides its fault: the status it fails with, or
  // an ok one.
  HostStatus injected(Op op, std::string_view dosName, std::string text);
  // Before an entry of a folder changes: what the key held at the folder's
  // last flush, unless a change since has already noted it.
  void noteEntry(const std::string& key);
  // What the test itself puts or takes away is durable at once.
  void madeDurable(const std::string& key);

  std::string currentDir_;  // a key
  // By key; looked up by a part of a key too (the directories on its way).
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };
  std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> entries_;
  MemoryFileStore store_{0};
  FaultInjection faults_;
  OperationHooks hooks_;
  UnflushedChanges power_;
  // What find gave, by file: each file found is kept, so that its pointer
  // stays its own.
  mutable std::map<const StoredFile*, std::pair<std::shared_ptr<StoredFile>, Bytes>> found_;

  std::map<std::string, std::string, std::less<>> env_;
  bool terminal_ = false;
  std::uint64_t clock_ = 1000;
  // Whether a break has arrived, set again at every change of what decides
  // it (the reads left, the clock), as a host's handler sets it.
  void updateBreak() {
    breakWord_.store(
        breakAfterReads_ == 0 || (breakAtMillis_ > 0 && clock_ >= breakAtMillis_) ? 1 : 0,
        std::memory_order_relaxed);
  }
  std::atomic<int> breakWord_{0};
  int breakAfterReads_ = -1;
  std::uint64_t breakAtMillis_ = 0;                                     // 0: never
  std::map<std::string, std::uint64_t, std::less<>> lockHeldUntil_;     // by key; "" for all
  std::map<std::string, std::uint64_t, std::less<>> directoryNumbers_;  // by key
  std::vector<std::string> locked_;   // the keys of the locks this process holds
  std::vector<std::string> links_;    // the keys of the links
  int outOfMemoryAt_ = 0;             // 0: never
  std::set<std::string> readOnly_;    // the keys of files this process may not write
  std::set<std::string> unwritable_;  // the keys of folders it may not change
  std::set<char> readOnlyDrives_;
  std::map<char, std::uint64_t> capacity_;  // the bytes of files a drive holds at most
};

}  // namespace dtw::testing
