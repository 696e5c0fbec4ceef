// The command line as a DOS program sees it.
#pragma once

#include <string>
#include <vector>

namespace dtw {

// Splits the host's arguments further at every byte 0x00-0x20: a DOS
// command line is one text whose arguments are maximal runs of bytes above
// 0x20, and quotes have no meaning.
std::vector<std::string> splitDosArguments(const std::vector<std::string>& hostArguments);

}  // namespace dtw
