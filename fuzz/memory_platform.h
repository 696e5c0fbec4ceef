// The platform of the fuzz targets: files in memory, nothing else of the
// host. An input can then name any file it likes (a listing directory of a
// damaged CONFER.CFG, say) without reaching the host's disk, and nothing of
// one input is left for the next. exitProcess throws RunExit, so that a
// target sees a run-time error stop as the defined outcome it is.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dtw::fuzzing {

struct RunExit {
  int code;
};

using Bytes = std::vector<std::uint8_t>;

// The disk holds no file larger than this: a write beyond it fails as a
// full disk does, so that an input naming a far offset costs no memory.
inline constexpr std::size_t kDiskSize = std::size_t{16} << 20;

class MemoryPlatform : public Platform {
 public:
  // Files by DOS name, case-insensitive, "\" and "/" alike: this is the
  // one spelling of a name's file.
  static std::string key(std::string_view dosName);
  void put(std::string_view dosName, std::string_view bytes);
  void put(std::string_view dosName, const Bytes& bytes);
  // The file's bytes, or nullptr when there is none.
  const Bytes* find(std::string_view dosName) const;
  // Where the next read or write of an open file takes place.
  std::uint64_t positionOf(FileHandle file) const;

  std::string out;                  // what went to stdout
  std::string err;                  // what went to stderr
  std::vector<std::string> opened;  // every name an open was tried on, as given
  int replacements = 0;             // replaceFile calls that put a file in place

  OpenResult openFile(std::string_view dosName, std::uint8_t dosMode) override;
  OpenResult createFile(std::string_view dosName) override;
  ReadResult readFile(FileHandle file, std::span<std::uint8_t> into) override;
  HostStatus writeFile(FileHandle file, std::span<const std::uint8_t> bytes) override;
  HostStatus seekFile(FileHandle file, std::uint64_t offset) override;
  SizeResult fileSize(FileHandle file) override;
  HostStatus syncFile(FileHandle file) override;
  HostStatus closeFile(FileHandle file) override;
  HostStatus eraseFile(std::string_view dosName) override;
  HostStatus replaceFile(std::string_view newName, std::string_view oldName) override;
  HostStatus syncDirectoryOf(std::string_view dosName) override;
  std::string hostPathOf(std::string_view dosName) override { return key(dosName); }
  // Every folder is there: files are found by their whole names.
  HostStatus findDirectory(std::string_view) override { return {}; }
  // No other run shares a board in memory.
  HostStatus lockExclusive(std::string_view) override { return {}; }

  std::string environment(std::string_view) override { return {}; }
  bool stdoutIsTerminal() override { return false; }
  void writeStdout(std::string_view bytes) override { out.append(bytes); }
  void writeStderr(std::string_view bytes) override { err.append(bytes); }
  std::uint64_t monotonicMillis() override { return 0; }
  void sleepMillis(std::uint32_t) override {}
  bool breakRequested() override { return false; }
  [[noreturn]] void exitProcess(int code) override { throw RunExit{code}; }

 private:
  struct Open {
    std::shared_ptr<Bytes> file;  // an erased or replaced file stays readable while open
    std::uint64_t position = 0;
    bool writable = false;
  };
  Open* handle(FileHandle file);

  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::vector<Open> handles_;  // by handle; a closed one has no file
};

}  // namespace dtw::fuzzing
