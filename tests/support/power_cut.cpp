/*
 * Records what changed since the last flush and, when the power goes, works out what is left. Each
 * change must be noted before it is made, because the first note after a flush keeps the state as
 * it was. A cut gives lost entries back through restore, rebuilds each file from its kept bytes
 * and the changes the loss spares, then forgets all records.
 */
#include "tests/support/power_cut.h"

#include <algorithm>

namespace dtw::testing {
namespace {

Bytes wholeOf(const KeptBytes& bytes) {
  Bytes all(static_cast<std::size_t>(bytes.size()));
  bytes.read(0, all);
  return all;
}

// A write past the end fills the gap with zeros.
void writeAt(Bytes& file, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  auto at = static_cast<std::size_t>(offset);
  if (file.size() < at + count) file.resize(at + count);
  std::copy_n(bytes, count, file.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

UnflushedChanges::Unflushed& UnflushedChanges::unflushed(const std::shared_ptr<StoredFile>& file) {
  auto [at, made] = files_.try_emplace(file.get());
  // Only the first change copies the bytes. The record holds the file, so its address, the map's
  // key, can't be reused meanwhile.
  if (made) {
    at->second.file = file;
    at->second.durable = wholeOf(file->bytes);
  }
  return at->second;
}

void UnflushedChanges::noteWrite(const std::shared_ptr<StoredFile>& file, std::uint64_t offset,
                                 std::span<const std::uint8_t> bytes) {
  unflushed(file).changes.push_back({false, offset, Bytes(bytes.begin(), bytes.end())});
}

void UnflushedChanges::noteTruncate(const std::shared_ptr<StoredFile>& file) {
  unflushed(file).changes.push_back({true, 0, {}});
}

void UnflushedChanges::noteEntry(const std::string& folder, const std::string& key,
                                 const DiskEntry* now) {
  auto& changes = folders_[folder];
  // A key erased and then made again keeps its first note, the entry of the last flush.
  if (changes.contains(key)) return;
  changes[key] = now == nullptr ? std::nullopt : std::optional<DiskEntry>(*now);
}

void UnflushedChanges::madeDurable(const std::string& folder, const std::string& key,
                                   const StoredFile* file) {
  auto changes = folders_.find(folder);
  if (changes != folders_.end()) changes->second.erase(key);
  if (file != nullptr) files_.erase(file);
}

// The torn write keeps the first half of what was written, in the order
// it was written; a cut to nothing before it is kept with it.
Bytes UnflushedChanges::afterLoss(Unflushed& file, DataLoss loss) {
  Bytes made = std::move(file.durable);
  std::size_t written = 0;
  for (const Unflushed::Change& change : file.changes) written += change.bytes.size();
  // Writes of 10 and 6 bytes keep 8: the first is cut to 8 and the loop ends there.
  std::size_t kept = loss == DataLoss::TornTail ? written / 2 : 0;
  for (const Unflushed::Change& change : file.changes) {
    if (change.truncate) {
      if (loss != DataLoss::All) made.clear();
      continue;
    }
    if (loss == DataLoss::ZerosKeptLength) {
      auto end = static_cast<std::size_t>(change.offset) + change.bytes.size();
      // Four bytes written at 2 into a file of 4 give 6, the last two zero.
      if (made.size() < end) made.resize(end);
    } else if (loss == DataLoss::TornTail) {
      std::size_t count = std::min(kept, change.bytes.size());
      writeAt(made, change.offset, change.bytes.data(), count);
      kept -= count;
      if (count < change.bytes.size()) break;
    }
  }
  return made;
}

void UnflushedChanges::cut(
    PowerLoss loss, MemoryFileStore& store,
    const std::function<void(const std::string&, std::optional<DiskEntry>)>& restore) {
  if (loss.folders == FolderLoss::All) {
    for (auto& [folder, changes] : folders_) {
      for (auto& [key, was] : changes) restore(key, std::move(was));
    }
  }
  folders_.clear();
  for (auto& [place, file] : files_) {
    Bytes made = afterLoss(file, loss.data);
    // Runs for every changed file, whatever became of its entry.
    store.replaceBytes(*file.file, made);
  }
  files_.clear();
}

}  // namespace dtw::testing
