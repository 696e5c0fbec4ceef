// A platform over another that keeps every change to the files in memory:
// what a run creates, writes, renames and erases stays here, later reads,
// identities and opens see it, and the host's files stay as they were,
// times included. The run's own code runs on it unchanged, so that a dry
// run decides what would happen as a run does. Only the lock goes through
// to the host (it makes its empty lock file there), and the screen, the
// environment, the clock and the break are the host's. Before it takes a
// change the host is asked whether it would allow it (permissions, a
// read-only file or volume) and what it refuses is refused here in its
// words; what the run writes is held against each file system's free
// space.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dry_run_space.h"
#include "platform/memory_file_store.h"
#include "platform/platform.h"
#include "platform/platform_wrapper.h"

namespace dtw {

class DryRunPlatform : public PlatformWrapper {
 public:
  explicit DryRunPlatform(Platform& host);

  // What dosName holds now as the run sees it: the kept bytes, or the
  // host's when the run changed nothing there; nothing when the run erased
  // it or there is no such file.
  enum class Kept { Untouched, Written, Erased };
  // Its bytes are read back through openFile, as the run reads them: kept
  // once, never copied out.
  Kept keptState(std::string_view dosName);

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
  // The rest goes to the host as it is (PlatformWrapper): the host paths,
  // the folders, the lock, what it would allow, its free space, and the
  // terminal, the environment, the clock, the break and the exit.

 private:
  // What the run did at a name: a file of its own, or the host's file gone.
  struct Entry {
    std::shared_ptr<StoredFile> file;  // null: erased
    // The host had nothing at this name in any spelling: the run's file is
    // the only one there, found whatever the case it is spelled in.
    bool ownName = false;
  };
  // An open file is the kept one, or the host's file opened for reading
  // only (below); its key is where it is kept (the host path of its
  // name), its name the host path, for messages.
  using Handle = OpenStoredFile;

  // Where dosName is kept: the host path it resolves to, or the kept name
  // of the run's own it is a spelling of.
  std::string keyOf(std::string_view dosName);
  Entry* entryAt(const std::string& key);
  // A handle, not yet opened, on the file kept at key.
  Handle handleAt(std::string_view dosName, const std::string& key, int access);
  // The host's file at dosName read whole into memory, keeping its identity.
  HostStatus copyFromHost(std::string_view dosName, std::shared_ptr<StoredFile>& into);
  // A change to the file at key made here: the host's file opened there for
  // reading goes on as the kept file, where it had come to.
  void adopt(const std::string& key, const std::shared_ptr<StoredFile>& file);
  // The file the run makes at dosName, over whatever the host has there.
  OpenResult createAnew(std::string_view dosName, const std::string& key, Handle made);
  Handle* handle(FileHandle file) { return store_.find(file); }
  HostStatus notThere(std::string_view dosName);
  HostStatus directoryRefusal(std::string_view dosName);
  HostStatus moveOver(std::string_view newName, std::string_view oldName);
  // The host's file at dosName erased or moved over in the run's view:
  // its blocks are free again.
  void freeHostFile(std::string_view dosName, const FileIdentity& identity);

  std::map<std::string, Entry> entries_;  // by host path
  MemoryFileStore store_;
  DrySpace space_;
};

}  // namespace dtw
