#include "tests/support/fake_platform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run/run.h"

namespace dtw::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dtw-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

FakePlatform::FakePlatform(const std::filesystem::path& currentDir)
    : PosixPlatform(currentDir.string()) {}

void FakePlatform::failOn(Op op, int nth, int code, std::string nameContains) {
  faults_.push_back(Fault{op, nth, code, std::move(nameContains)});
}

int FakePlatform::injected(Op op, std::string_view dosName) {
  for (Fault& fault : faults_) {
    if (fault.op != op || dosName.find(fault.nameContains) == std::string_view::npos) continue;
    if (++fault.seen == fault.nth) return fault.code;
  }
  return 0;
}

std::string FakePlatform::nameOf(FileHandle file) const {
  auto found = names_.find(file);
  return found == names_.end() ? std::string() : found->second;
}

static HostStatus fault(int code, std::string_view name) {
  return {code, std::string(name), "injected fault"};
}

OpenResult FakePlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%02X", dosMode);
  ops.push_back("open " + std::string(dosName) + " mode " + mode);
  if (int code = injected(Op::Open, dosName)) return {kNoHandle, fault(code, dosName)};
  OpenResult result = PosixPlatform::openFile(dosName, dosMode);
  if (result.status.ok()) names_[result.handle] = dosName;
  return result;
}

OpenResult FakePlatform::createFile(std::string_view dosName) {
  ops.push_back("create " + std::string(dosName));
  if (int code = injected(Op::Create, dosName)) return {kNoHandle, fault(code, dosName)};
  OpenResult result = PosixPlatform::createFile(dosName);
  if (result.status.ok()) names_[result.handle] = dosName;
  return result;
}

ReadResult FakePlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  std::string name = nameOf(file);
  if (breakAfterReads_ > 0) --breakAfterReads_;
  if (int code = injected(Op::Read, name)) return {0, fault(code, name)};
  return PosixPlatform::readFile(file, into);
}

HostStatus FakePlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  std::string name = nameOf(file);
  ops.push_back("write " + name + " " + std::to_string(bytes.size()));
  if (int code = injected(Op::Write, name)) return fault(code, name);
  return PosixPlatform::writeFile(file, bytes);
}

HostStatus FakePlatform::seekFile(FileHandle file, std::uint64_t offset) {
  std::string name = nameOf(file);
  ops.push_back("seek " + name + " " + std::to_string(offset));
  if (int code = injected(Op::Seek, name)) return fault(code, name);
  return PosixPlatform::seekFile(file, offset);
}

SizeResult FakePlatform::fileSize(FileHandle file) {
  std::string name = nameOf(file);
  if (int code = injected(Op::Size, name)) return {0, fault(code, name)};
  return PosixPlatform::fileSize(file);
}

HostStatus FakePlatform::syncFile(FileHandle file) {
  std::string name = nameOf(file);
  ops.push_back("sync " + name);
  if (int code = injected(Op::Sync, name)) return fault(code, name);
  return PosixPlatform::syncFile(file);
}

HostStatus FakePlatform::closeFile(FileHandle file) {
  std::string name = nameOf(file);
  ops.push_back("close " + name);
  if (int code = injected(Op::Close, name)) return fault(code, name);
  names_.erase(file);
  return PosixPlatform::closeFile(file);
}

HostStatus FakePlatform::eraseFile(std::string_view dosName) {
  ops.push_back("erase " + std::string(dosName));
  if (int code = injected(Op::Erase, dosName)) return fault(code, dosName);
  return PosixPlatform::eraseFile(dosName);
}

HostStatus FakePlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  ops.push_back("replace " + std::string(oldName) + " by " + std::string(newName));
  if (int code = injected(Op::Replace, oldName)) return fault(code, oldName);
  return PosixPlatform::replaceFile(newName, oldName);
}

HostStatus FakePlatform::syncDirectoryOf(std::string_view dosName) {
  ops.push_back("syncdir " + std::string(dosName));
  if (int code = injected(Op::SyncDir, dosName)) return fault(code, dosName);
  return PosixPlatform::syncDirectoryOf(dosName);
}

std::string FakePlatform::environment(std::string_view name) {
  auto found = env_.find(name);
  return found == env_.end() ? std::string() : found->second;
}

int exitCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ExitCalled& exit) {
    return exit.code;
  }
  return -1;
}

int runToExit(FakePlatform& host, const std::vector<std::string>& arguments) {
  return exitCodeOf([&] { runMain(host, arguments); });
}

std::string readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dtw::testing
