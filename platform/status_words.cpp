/*
 * Builds the text of messages about a file from its name and a HostStatus, with describe adding
 * the host's words to what withHostPath returns.
 */
#include "platform/status_words.h"

namespace dtw {

std::string withHostPath(std::string_view name, std::string_view hostPath) {
  std::string text(name);
  // The comparison is exact, so a path that differs from the name only in case is still added.
  if (!hostPath.empty() && hostPath != name) text.append(" (").append(hostPath).append(")");
  return text;
}

std::string describe(std::string_view name, const HostStatus& status) {
  std::string text = withHostPath(name, status.hostPath);
  if (!status.hostText.empty()) text.append(": ").append(status.hostText);
  return text;
}

std::string codeText(const HostStatus& status) {
  std::string text = "DOS code " + std::to_string(status.code);
  if (!status.hostText.empty()) text.append(", ").append(status.hostText);
  return text;
}

}  // namespace dtw
