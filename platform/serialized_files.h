// The run's files while threads of its own read files beside the run's
// thread: every operation but the reads of an open file is made one at a
// time, in the order the threads come to it, since a host's open files and
// the names it knows are one table for all. The reads go straight through:
// each platform makes its readFile and readFileAt safe beside the other
// operations, and a read is most of what the threads do.
#pragma once

#include <mutex>

#include "platform/files_wrapper.h"

namespace dtw {

class SerializedFiles : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;

  OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::openFile(dosName, dosMode);
  }
  OpenResult createFile(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::createFile(dosName);
  }
  OpenResult createNewFile(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::createNewFile(dosName);
  }
  HostStatus writeFile(FileHandle file, std::span<const std::uint8_t> bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::writeFile(file, bytes);
  }
  HostStatus seekFile(FileHandle file, std::uint64_t offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::seekFile(file, offset);
  }
  SizeResult fileSize(FileHandle file) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::fileSize(file);
  }
  HostStatus syncFile(FileHandle file) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::syncFile(file);
  }
  HostStatus closeFile(FileHandle file) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::closeFile(file);
  }
  HostStatus eraseFile(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::eraseFile(dosName);
  }
  HostStatus eraseEntry(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::eraseEntry(dosName);
  }
  HostStatus replaceFile(std::string_view newName, std::string_view oldName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::replaceFile(newName, oldName);
  }
  HostStatus syncDirectoryOf(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::syncDirectoryOf(dosName);
  }
  HostStatus renameOver(std::string_view newName, std::string_view oldName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::renameOver(newName, oldName);
  }
  SyncResult syncTogether(std::span<const std::string> dosNames) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::syncTogether(dosNames);
  }
  IdentityResult identifyFile(FileHandle file) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::identifyFile(file);
  }
  IdentityResult identifyName(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::identifyName(dosName);
  }
  IdentityResult identifyEntry(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::identifyEntry(dosName);
  }
  ResolvedName resolveLinks(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::resolveLinks(dosName);
  }
  std::string hostPathOf(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::hostPathOf(dosName);
  }
  HostStatus findDirectory(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::findDirectory(dosName);
  }
  HostStatus wouldAllow(FileChange change, std::string_view dosName,
                        std::string_view otherName = {}) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::wouldAllow(change, dosName, otherName);
  }
  FreeSpace freeSpaceAt(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::freeSpaceAt(dosName);
  }
  HostStatus lockExclusive(std::string_view dosName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FilesWrapper::lockExclusive(dosName);
  }

 private:
  std::mutex mutex_;
};

}  // namespace dtw
