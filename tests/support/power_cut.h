// What the test disk keeps through a power cut: beside what is merely
// written, for every file its bytes as of its last flush, and for every
// folder its entries as of its last flush. A cut throws away what no
// flush made durable, each file and each folder on its own, as one of the
// kinds of loss a disk may have.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/memory_file_store.h"
#include "tests/support/disk_entry.h"
#include "tests/support/disk_operations.h"

namespace dtw::testing {

// What a power cut loses of the bytes written to a file since its last
// flush: all of them, only a tail of them (a torn write: the first half
// reached the disk), or the bytes but not the length they gave the file
// (zeros where they were past the file's old end, the old bytes where
// they were written over).
enum class DataLoss { All, TornTail, ZerosKeptLength };
// What a power cut loses of what happened to a folder's entries (creates,
// erases, renames) since its last flush: all of it, or nothing (it all
// reached the disk before the bytes did).
enum class FolderLoss { All, Nothing };
struct PowerLoss {
  DataLoss data = DataLoss::All;
  FolderLoss folders = FolderLoss::All;
};
// Every kind of loss the model knows, for a sweep that cuts with each.
inline constexpr std::array<PowerLoss, 6> kPowerLosses = {{
    {DataLoss::All, FolderLoss::All},
    {DataLoss::TornTail, FolderLoss::All},
    {DataLoss::ZerosKeptLength, FolderLoss::All},
    {DataLoss::All, FolderLoss::Nothing},
    {DataLoss::TornTail, FolderLoss::Nothing},
    {DataLoss::ZerosKeptLength, FolderLoss::Nothing},
}};

// Thrown by the operation the power went at: the run's process is gone.
struct PowerCut {};

class UnflushedChanges {
 public:
  // Before bytes are written into the file at offset.
  void noteWrite(const std::shared_ptr<StoredFile>& file, std::uint64_t offset,
                 std::span<const std::uint8_t> bytes);
  // Before the file is cut to nothing (a create over it).
  void noteTruncate(const std::shared_ptr<StoredFile>& file);
  void flushFile(const StoredFile& file) { files_.erase(&file); }
  // Before the entry at key in folder changes: what it is now (nullptr:
  // none), unless a change since the folder's last flush noted it already.
  void noteEntry(const std::string& folder, const std::string& key, const DiskEntry* now);
  void flushFolder(const std::string& folder) { folders_.erase(folder); }
  // The entry at key, and its file, durable as they are (what a test puts
  // on the disk itself).
  void madeDurable(const std::string& folder, const std::string& key, const StoredFile* file);

  // The power goes right before the kth (1-based) file operation of the
  // run, with this loss.
  void cutAt(int k, PowerLoss loss) {
    cutAt_ = k;
    cutLoss_ = loss;
  }
  // Whether the power goes at the kth operation; told once.
  bool cutsAt(int k) {
    if (cutAt_ == 0 || k != cutAt_) return false;
    cutAt_ = 0;
    return true;
  }
  PowerLoss armedLoss() const { return cutLoss_; }
  // The power goes: each file's bytes become what `loss` spares of them
  // (through store, so that they count as changed), and each entry lost
  // is given back to restore as it was (nullopt: none). Everything is
  // durable afterwards.
  void cut(PowerLoss loss, MemoryFileStore& store,
           const std::function<void(const std::string&, std::optional<DiskEntry>)>& restore);

 private:
  // A file's bytes as of its last flush, and its changes since, in order:
  // kept from its first change after a flush to its next flush.
  struct Unflushed {
    std::shared_ptr<StoredFile> file;
    Bytes durable;
    struct Change {
      bool truncate = false;  // cut to nothing (a create over it); else a write
      std::uint64_t offset = 0;
      Bytes bytes;
    };
    std::vector<Change> changes;
  };
  Unflushed& unflushed(const std::shared_ptr<StoredFile>& file);
  static Bytes afterLoss(Unflushed& file, DataLoss loss);

  std::map<const StoredFile*, Unflushed> files_;
  // By folder key: every key changed since the folder's last flush, and
  // the entry it had then (none: it had none).
  std::map<std::string, std::map<std::string, std::optional<DiskEntry>>> folders_;
  int cutAt_ = 0;  // 0: no power cut
  PowerLoss cutLoss_;
};

}  // namespace dtw::testing
