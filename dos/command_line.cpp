/*
 * Breaks each host argument at blanks and control bytes, in order, never joining text across two
 * host arguments.
 */
#include "dos/command_line.h"

namespace dtw {

std::vector<std::string> splitDosArguments(const std::vector<std::string>& hostArguments) {
  std::vector<std::string> arguments;
  for (const std::string& text : hostArguments) {
    std::string current;
    for (char c : text) {
      // Without the cast, bytes above 0x7F would be negative where char is signed and split names.
      if (static_cast<unsigned char>(c) <= 0x20) {
        if (!current.empty()) arguments.push_back(std::move(current));
        current.clear();
      } else {
        current.push_back(c);
      }
    }
    if (!current.empty()) arguments.push_back(std::move(current));
  }
  return arguments;
}

}  // namespace dtw
