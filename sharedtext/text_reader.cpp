/*
 * Ties a shared text file to the run's error handling: a failed open goes back to the caller,
 * while a failed refill or close is handed to check.
 */
#include "sharedtext/text_reader.h"

#include "dos/open_mode.h"
#include "failure/checked_operation.h"

namespace dtw {

HostStatus openText(StageContext& context, SharedTextFile& file) {
  HostStatus status = file.open(context.files, kBoardTextShareMode);
  if (status.specialFile) {
    warn(context.console,
         "cannot open " + file.name() + " (" + codeText(status) + "); passed over");
  }
  return status;
}

std::string cannotOpenText(std::string_view name, const HostStatus& status) {
  return "cannot open " + describe(name, status);
}

void fillText(StageContext& context, SharedTextFile& file) {
  // The end of the file is a successful refill of 0 bytes, so it is no failure here.
  check(context.console, site::kTextRead, file.name(), file.refill(context.files));
}

void closeText(StageContext& context, SharedTextFile& file) {
  HostStatus status = file.close(context.files);
  check(context.console, site::kTextClose, file.name(), status);
}

}  // namespace dtw
