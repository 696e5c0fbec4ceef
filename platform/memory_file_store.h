// Files held in memory and the files open on them: what the dry-run
// overlay keeps over the host, and the whole of a test's disk. A file's
// bytes are held once (KeptBytes) and shared by every handle open on it,
// so that a file erased or renamed over stays readable while it is open,
// as on a host; each change of its bytes moves its time on. What stands
// at which name, and what a name may be, is the business of the platform
// the store serves: the store knows files and handles.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/kept_bytes.h"
#include "platform/open_files.h"
#include "platform/platform.h"

namespace dtw {

struct StoredFile {
  KeptBytes bytes;
  FileIdentity identity;  // its size is the bytes' size after every change
  // The file system its bytes would take space on, for a platform that
  // books them against one (none: not known, or not booked).
  std::optional<std::uint64_t> volume;
};

// A file open in the store, or a file of the platform below it that a
// platform over the host opens through the store's handles.
struct OpenStoredFile {
  std::shared_ptr<StoredFile> file;  // null for a file of the platform below
  FileHandle below = kNoHandle;      // that file's handle there
  std::uint64_t position = 0;
  int access = 0;    // 0 read, 1 write, 2 read/write
  std::string name;  // the name it was opened by, for messages and logs
  std::string key;   // where the platform keeps it
};

class MemoryFileStore {
 public:
  // device: the device number of the files the store makes.
  explicit MemoryFileStore(std::uint64_t device) : device_(device) {}

  // A new empty file, its inode one no other file of the store has had.
  std::shared_ptr<StoredFile> makeFile();
  // A new file that stands for another (a host's file taken in): its
  // identity as given, its bytes empty.
  std::shared_ptr<StoredFile> makeFile(const FileIdentity& identity);

  // The handle the open file is found by from now on: the lowest free one.
  FileHandle open(OpenStoredFile open) { return opens_.add(std::move(open)); }
  // The open file at the handle, or nullptr when none is open there.
  OpenStoredFile* find(FileHandle file) { return opens_.find(file); }
  const OpenStoredFile* find(FileHandle file) const { return opens_.find(file); }
  void close(FileHandle file) { opens_.close(file); }
  // Every file closed at once, as at the end of a process.
  void closeAll() { opens_.clear(); }
  template <typename Visit>
  void forEachOpen(Visit visit) {
    opens_.forEach(visit);
  }

  // Reads at the open file's position and moves it on past what was read.
  std::size_t read(OpenStoredFile& open, std::span<std::uint8_t> into);
  // Reads at offset; the position stays.
  static std::size_t readAt(const OpenStoredFile& open, std::uint64_t offset,
                            std::span<std::uint8_t> into) {
    return open.file->bytes.read(offset, into);
  }
  // Writes at the open file's position and moves it on past what was
  // written; a gap before it reads as zeros.
  void write(OpenStoredFile& open, std::span<const std::uint8_t> bytes);
  // The file cut to nothing, as a create over it cuts it under every
  // handle open on it.
  void truncate(StoredFile& file);
  // The file's bytes made these, in place: handles open on it see them.
  void replaceBytes(StoredFile& file, std::span<const std::uint8_t> bytes);
  // A change of the file's bytes: its size, and a time later than any it
  // had and than any change made in the store before.
  void changed(StoredFile& file);

 private:
  std::uint64_t device_;
  OpenFiles<OpenStoredFile> opens_;
  std::uint64_t nextInode_ = 1;
  std::int64_t clock_ = 0;  // the time of the last change made here
};

}  // namespace dtw
