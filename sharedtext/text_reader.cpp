#include "sharedtext/text_reader.h"

#include "dos/open_mode.h"
#include "failure/checked_operation.h"

namespace dtw {

HostStatus openText(Platform& host, Console& console, SharedTextFile& file) {
  HostStatus status = file.open(host, kBoardTextShareMode);
  if (status.specialFile) {
    warn(console, "cannot open " + file.name() + " (" + codeText(status) + "); passed over");
  }
  return status;
}

std::string cannotOpenText(std::string_view name, const HostStatus& status) {
  return "cannot open " + describe(name, status);
}

void fillText(Platform& host, Console& console, SharedTextFile& file) {
  check(console, site::kTextRead, file.name(), file.refill(host));
}

void closeText(Platform& host, Console& console, SharedTextFile& file) {
  HostStatus status = file.close(host);
  check(console, site::kTextClose, file.name(), status);
}

}  // namespace dtw
