// A platform over another that hands every operation to it: a platform
// that changes some of the host's answers derives from this one and
// overrides only those (the dry-run overlay overrides the files; a test's
// fault injection what it fails). The break is the other platform's, and
// so is stdout: a write that fails is kept there, and the end of the
// process goes out through it (exitVia), so that a lost stdout is told of
// however many platforms lie over the host.
#pragma once

#include "platform/platform.h"

namespace dtw {

class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {
    watchBreakWord(target.breakWord());
  }

  // The platform under this one.
  Platform& target() const { return target_; }

  OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) override {
    return target_.openFile(dosName, dosMode);
  }
  OpenResult createFile(std::string_view dosName) override { return target_.createFile(dosName); }
  OpenResult createNewFile(std::string_view dosName) override {
    return target_.createNewFile(dosName);
  }
  ReadResult readFile(FileHandle file, std::span<std::uint8_t> into) override {
    return target_.readFile(file, into);
  }
  ReadResult readFileAt(FileHandle file, std::uint64_t offset,
                        std::span<std::uint8_t> into) override {
    return target_.readFileAt(file, offset, into);
  }
  HostStatus writeFile(FileHandle file, std::span<const std::uint8_t> bytes) override {
    return target_.writeFile(file, bytes);
  }
  HostStatus seekFile(FileHandle file, std::uint64_t offset) override {
    return target_.seekFile(file, offset);
  }
  SizeResult fileSize(FileHandle file) override { return target_.fileSize(file); }
  HostStatus syncFile(FileHandle file) override { return target_.syncFile(file); }
  HostStatus closeFile(FileHandle file) override { return target_.closeFile(file); }
  HostStatus eraseFile(std::string_view dosName) override { return target_.eraseFile(dosName); }
  HostStatus eraseEntry(std::string_view dosName) override { return target_.eraseEntry(dosName); }
  HostStatus replaceFile(std::string_view newName, std::string_view oldName) override {
    return target_.replaceFile(newName, oldName);
  }
  HostStatus syncDirectoryOf(std::string_view dosName) override {
    return target_.syncDirectoryOf(dosName);
  }
  HostStatus renameOver(std::string_view newName, std::string_view oldName) override {
    return target_.renameOver(newName, oldName);
  }
  SyncResult syncTogether(std::span<const std::string> dosNames) override {
    return target_.syncTogether(dosNames);
  }
  IdentityResult identifyFile(FileHandle file) override { return target_.identifyFile(file); }
  IdentityResult identifyName(std::string_view dosName) override {
    return target_.identifyName(dosName);
  }
  IdentityResult identifyEntry(std::string_view dosName) override {
    return target_.identifyEntry(dosName);
  }
  ResolvedName resolveLinks(std::string_view dosName) override {
    return target_.resolveLinks(dosName);
  }
  std::string hostPathOf(std::string_view dosName) override { return target_.hostPathOf(dosName); }
  HostStatus findDirectory(std::string_view dosName) override {
    return target_.findDirectory(dosName);
  }
  HostStatus wouldAllow(FileChange change, std::string_view dosName,
                        std::string_view otherName = {}) override {
    return target_.wouldAllow(change, dosName, otherName);
  }
  FreeSpace freeSpaceAt(std::string_view dosName) override { return target_.freeSpaceAt(dosName); }
  HostStatus lockExclusive(std::string_view dosName) override {
    return target_.lockExclusive(dosName);
  }

  bool stdoutIsTerminal() override { return target_.stdoutIsTerminal(); }
  void writeStderr(std::string_view bytes) override { target_.writeStderr(bytes); }
  std::uint64_t monotonicMillis() override { return target_.monotonicMillis(); }
  void sleepMillis(std::uint32_t millis) override { target_.sleepMillis(millis); }

  std::string environment(std::string_view name) override { return target_.environment(name); }
  // Out through the platform below, which tells of a stdout lost there.
  [[noreturn]] void exitProcess(int code) override { exitVia(target_, code); }

 protected:
  // Into the platform below, which keeps a write that failed: this one's
  // own stdout is never lost.
  HostStatus putStdout(std::string_view bytes) override {
    target_.writeStdout(bytes);
    return {};
  }

 private:
  Platform& target_;
};

}  // namespace dtw
