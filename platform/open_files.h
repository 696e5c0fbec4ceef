// The open files of a platform that keeps them in memory (the dry-run
// overlay, a test's disk): what each handle stands for, by handle. A
// handle is the lowest one free, as a host gives the lowest free
// descriptor, so that a run's handles come out alike on every platform.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace dtw {

template <typename Open>
class OpenFiles {
 public:
  // The handle the open file is found by from now on.
  FileHandle add(Open open) {
    std::size_t at = 0;
    while (at < opens_.size() && opens_[at]) ++at;
    if (at == opens_.size()) opens_.emplace_back();
    opens_[at] = std::move(open);
    return static_cast<FileHandle>(at);
  }
  // The open file at the handle, or nullptr when none is open there.
  Open* find(FileHandle file) {
    if (file < 0 || static_cast<std::size_t>(file) >= opens_.size()) return nullptr;
    std::optional<Open>& open = opens_[static_cast<std::size_t>(file)];
    return open ? &*open : nullptr;
  }
  const Open* find(FileHandle file) const { return const_cast<OpenFiles*>(this)->find(file); }
  void close(FileHandle file) {
    if (find(file) != nullptr) opens_[static_cast<std::size_t>(file)].reset();
  }
  // Every file closed at once, as at the end of a process.
  void clear() { opens_.clear(); }
  // Calls visit with each open file.
  template <typename Visit>
  void forEach(Visit visit) {
    for (std::optional<Open>& open : opens_) {
      if (open) visit(*open);
    }
  }

 private:
  std::vector<std::optional<Open>> opens_;
};

}  // namespace dtw
