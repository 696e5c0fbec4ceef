// A platform over another that hands every operation to it: a platform
// that changes some of the host's answers derives from this one and
// overrides only those (the dry-run overlay overrides the files; a test's
// fault injection what it fails). The break is the other platform's, and
// so is stdout: a write that fails is kept there, and the end of the
// process goes out through it (exitVia), so that a lost stdout is told of
// however many platforms lie over the host.
#pragma once

#include "platform/files_wrapper.h"
#include "platform/platform.h"

namespace dtw {

class PlatformWrapper : public ForwardFiles<Platform> {
 public:
  explicit PlatformWrapper(Platform& target) : ForwardFiles(target), target_(target) {
    watchBreakWord(target.breakWord());
  }

  // The platform under this one.
  Platform& target() const { return target_; }

  // The files go below through ForwardFiles; the terminal and the process
  // here.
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
