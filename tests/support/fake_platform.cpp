/*
 * Runs the program on a real directory while recording its file operations and making chosen ones
 * fail. Each file override describes its operation and passes it to injected, directly or through
 * logged; if a fault comes back it is returned at once and the host is never touched, otherwise
 * HostPlatform does the work. `sequence` holds every such operation, while `ops` leaves out reads
 * and size queries. Open handles are mapped to their DOS names, so faults and logs can speak of
 * files by name.
 */
#include "tests/support/fake_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "run/run.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dtw::testing {

ScratchDir::ScratchDir(const std::filesystem::path& base) {
#ifdef _WIN32
  // No mkdtemp: a new directory of a name not taken yet does the same.
  static std::random_device seed;
  std::mt19937_64 names(seed());
  for (;;) {
    path = base / ("dtw-test-" + std::to_string(names() % 1000000000u));
    std::error_code error;
    // A directory that already exists gives false without an error, and the loop draws another
    // name. A real error would come back on each try, so it aborts.
    if (std::filesystem::create_directory(path, error)) return;
    if (error) std::abort();
  }
#else
  std::string pattern = (base / "dtw-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in place, which is why `pattern` is the path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path = pattern;
#endif
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing; an exception leaving a
  // destructor would end the process.
  std::filesystem::remove_all(path, ignored);
}

#ifdef _WIN32
FakePlatform::FakePlatform(const std::filesystem::path& currentDir)
    : HostPlatform(currentDir.wstring()) {}
#else
FakePlatform::FakePlatform(const std::filesystem::path& currentDir)
    : HostPlatform(currentDir.string()) {}
#endif

void FakePlatform::failOn(Op op, int nth, int code, std::string nameContains) {
  // Faults add up, each with its own count of matches. An empty nameContains matches every name.
  faults_.push_back(Fault{op, nth, code, std::move(nameContains)});
}

void FakePlatform::failOperation(int k, FaultSpan span) {
  // Replaces any earlier setting. k counts operations of all kinds from 1, and 0 turns this fault
  // off.
  faultFrom_ = k;
  faultSpan_ = span;
}

namespace {

// What a host says when an operation of this kind fails for reasons of its
// own: a disk error under a read, a full disk under a write or a flush, and
// a refusal of the name for the operations that need the directory's say.
// lseek on a regular file fails only with EINVAL (or EOVERFLOW); fstat,
// close and a directory's fsync report the disk's EIO (close does on
// network file systems that write back at the close).
#ifdef _WIN32
unsigned long hostErrorFor(Op op) {
  switch (op) {
    case Op::Open:
    case Op::Create:
    case Op::Erase:
    case Op::Replace:
      return ERROR_ACCESS_DENIED;
    case Op::Read:
      return ERROR_READ_FAULT;
    case Op::Write:
    case Op::Sync:
      return ERROR_DISK_FULL;
    case Op::Seek:
      return ERROR_NEGATIVE_SEEK;
    case Op::Size:
    case Op::Close:
    case Op::SyncDir:
      return ERROR_READ_FAULT;
  }
  return ERROR_READ_FAULT;
}

HostStatus hostFailure(unsigned long error, std::string path) {
  // The code comes from the mapping for host errors, so the program gets a DOS code and the host's
  // own wording, not an invented pair.
  return {dosCodeFromWindowsError(error), std::move(path), windowsErrorText(error)};
}
#else
int hostErrorFor(Op op) {
  switch (op) {
    case Op::Open:
    case Op::Create:
    case Op::Erase:
    case Op::Replace:
      return EACCES;
    case Op::Read:
      return EIO;
    case Op::Write:
    case Op::Sync:
      return ENOSPC;
    case Op::Seek:
      return EINVAL;
    case Op::Size:
    case Op::Close:
    case Op::SyncDir:
      return EIO;
  }
  return EIO;
}

HostStatus hostFailure(int error, std::string path) {
  return {dosCodeFromErrno(error, false), std::move(path), std::strerror(error)};
}
#endif

}  // namespace

HostStatus FakePlatform::injected(Op op, std::string_view dosName, std::string text) {
  // Faults from failOn are tried first; the one set by failOperation applies only when none of
  // them fired.
  HostStatus status;
  for (Fault& fault : faults_) {
    if (fault.op != op || dosName.find(fault.nameContains) == std::string_view::npos) continue;
    // `seen` counts matching operations only. With nth = 2 the first match passes, the second
    // fails and the third passes again. The break leaves faults later in the list uncounted for
    // this operation.
    if (++fault.seen == fault.nth) {
      status = {fault.code, std::string(dosName), "injected fault"};
      break;
    }
  }
  // This operation is not in `sequence` yet, so its number is the size plus one: after four
  // recorded operations it is 5. If faultFrom_ is 5 it fails, and with FromThenOn so do 6 and all
  // later ones.
  int k = static_cast<int>(sequence.size()) + 1;
  if (status.ok() && faultFrom_ > 0 &&
      (k == faultFrom_ || (faultSpan_ == FaultSpan::FromThenOn && k > faultFrom_))) {
    status = hostFailure(hostErrorFor(op), hostPathOf(dosName));
  }
  // Recorded after the decision so that the entry carries the resulting code. A failed operation
  // takes a number too, which keeps the positions used by failOperation in step with the attempts
  // made.
  sequence.push_back(Operation{op, std::string(dosName), std::move(text), status.code});
  return status;
}

std::string FakePlatform::nameOf(FileHandle file) const {
  auto found = names_.find(file);
  // A handle with no known name gives "", which only a fault with an empty nameContains can match.
  return found == names_.end() ? std::string() : found->second;
}

HostStatus FakePlatform::logged(Op op, std::string_view dosName, std::string text) {
  // Copied before the text is moved on below; an operation that then fails is listed as well.
  ops.push_back(text);
  return injected(op, dosName, std::move(text));
}

OpenResult FakePlatform::openFile(std::string_view dosName, std::uint8_t dosMode) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%02X", dosMode);
  HostStatus fault = logged(Op::Open, dosName, "open " + std::string(dosName) + " mode " + mode);
  if (!fault.ok()) return {kNoHandle, fault};
  OpenResult result = HostPlatform::openFile(dosName, dosMode);
  // Only a successful open yields a handle to name; later reads, writes and closes look the name
  // up here.
  if (result.status.ok()) names_[result.handle] = dosName;
  return result;
}

OpenResult FakePlatform::createFile(std::string_view dosName) {
  HostStatus fault = logged(Op::Create, dosName, "create " + std::string(dosName));
  if (!fault.ok()) return {kNoHandle, fault};
  OpenResult result = HostPlatform::createFile(dosName);
  if (result.status.ok()) names_[result.handle] = dosName;
  return result;
}

ReadResult FakePlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
  std::string name = nameOf(file);
  // Counts down on each attempted read, even one that a fault then stops, and rests at 0.
  if (breakAfterReads_ > 0) --breakAfterReads_;
  HostStatus fault = injected(Op::Read, name, "read " + name + " " + std::to_string(into.size()));
  if (!fault.ok()) return {0, fault};
  return HostPlatform::readFile(file, into);
}

HostStatus FakePlatform::writeFile(FileHandle file, std::span<const std::uint8_t> bytes) {
  std::string name = nameOf(file);
  HostStatus fault = logged(Op::Write, name, "write " + name + " " + std::to_string(bytes.size()));
  if (!fault.ok()) return fault;
  return HostPlatform::writeFile(file, bytes);
}

HostStatus FakePlatform::seekFile(FileHandle file, std::uint64_t offset) {
  std::string name = nameOf(file);
  HostStatus fault = logged(Op::Seek, name, "seek " + name + " " + std::to_string(offset));
  if (!fault.ok()) return fault;
  return HostPlatform::seekFile(file, offset);
}

SizeResult FakePlatform::fileSize(FileHandle file) {
  std::string name = nameOf(file);
  HostStatus fault = injected(Op::Size, name, "size " + name);
  if (!fault.ok()) return {0, fault};
  return HostPlatform::fileSize(file);
}

HostStatus FakePlatform::syncFile(FileHandle file) {
  std::string name = nameOf(file);
  HostStatus fault = logged(Op::Sync, name, "sync " + name);
  if (!fault.ok()) return fault;
  return HostPlatform::syncFile(file);
}

HostStatus FakePlatform::closeFile(FileHandle file) {
  std::string name = nameOf(file);
  HostStatus fault = logged(Op::Close, name, "close " + name);
  // After an injected failure the host's file is still open and keeps its name, so another close
  // of the same handle is matched and logged as before.
  if (!fault.ok()) return fault;
  names_.erase(file);
  return HostPlatform::closeFile(file);
}

HostStatus FakePlatform::eraseFile(std::string_view dosName) {
  HostStatus fault = logged(Op::Erase, dosName, "erase " + std::string(dosName));
  if (!fault.ok()) return fault;
  return HostPlatform::eraseFile(dosName);
}

HostStatus FakePlatform::replaceFile(std::string_view newName, std::string_view oldName) {
  // Faults match the name being replaced, not the new file's name, although the new name is the
  // first parameter.
  HostStatus fault = logged(Op::Replace, oldName,
                            "replace " + std::string(oldName) + " by " + std::string(newName));
  if (!fault.ok()) return fault;
  return HostPlatform::replaceFile(newName, oldName);
}

HostStatus FakePlatform::syncDirectoryOf(std::string_view dosName) {
  HostStatus fault = logged(Op::SyncDir, dosName, "syncdir " + std::string(dosName));
  if (!fault.ok()) return fault;
  return HostPlatform::syncDirectoryOf(dosName);
}

std::string FakePlatform::environment(std::string_view name) {
  // Answers from env_ alone, so variables of the real process do not reach the program. Unset and
  // empty look the same.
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
  // Binary mode keeps CR LF pairs intact on Windows. A file that cannot be opened reads as empty,
  // so a missing file and an empty one look alike.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  // Opening a stream does not make directories, so the parents must exist before it.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dtw::testing
