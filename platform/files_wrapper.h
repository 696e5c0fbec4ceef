// Files over other files that hands every operation to them: what changes
// some of their answers, or how they are made, derives from this one and
// overrides only those.
#pragma once

#include "platform/platform.h"

namespace dtw {

// Every file operation of Seam (HostFiles, or a whole Platform) handed to
// the files below: the one forwarding of the file half that FilesWrapper
// and PlatformWrapper (platform_wrapper.h) share.
template <class Seam>
class ForwardFiles : public Seam {
 public:
  // Only a reference is kept, so the target must outlive this object. It is a HostFiles even when
  // Seam is a whole Platform, so whatever else Seam declares is left to the deriving class.
  explicit ForwardFiles(HostFiles& target) : target_(target) {}

  // The handle in the result is the target's own and goes back to it unchanged in readFile,
  // writeFile, closeFile and the rest. A wrapper that hands out handles of its own has to override
  // each operation that takes one.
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
  // Goes to the target directly, not through readFile: a wrapper that alters what is read has to
  // override both.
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
  // A default argument is taken from the static type of the call, so it is repeated here for calls
  // made on a wrapper; the target is passed otherName explicitly, empty or not.
  HostStatus wouldAllow(FileChange change, std::string_view dosName,
                        std::string_view otherName = {}) override {
    return target_.wouldAllow(change, dosName, otherName);
  }
  FreeSpace freeSpaceAt(std::string_view dosName) override { return target_.freeSpaceAt(dosName); }
  HostStatus lockExclusive(std::string_view dosName) override {
    return target_.lockExclusive(dosName);
  }

 private:
  HostFiles& target_;
};

// Gives deriving classes the target itself, so that an override can call it before or after its
// own work.
class FilesWrapper : public ForwardFiles<HostFiles> {
 public:
  explicit FilesWrapper(HostFiles& target) : ForwardFiles(target), files_(target) {}

  // Const only towards the wrapper: the files returned can still be changed.
  HostFiles& target() const { return files_; }

 private:
  // The same object as the base's target_, which is private there; both are bound in the
  // constructor and, being references, cannot be pointed elsewhere later.
  HostFiles& files_;
};

}  // namespace dtw
