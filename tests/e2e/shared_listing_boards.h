// The boards on which two listings of one walk would want one DIR<j>.NEW
// (links, "..", names apart by case, a second hard link, links planted at
// DIR<j>.NEW), for the whole-run tests beyond their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dtw::e2e {

// Their names, in order.
std::vector<std::string> sharedListingBoards();

// Makes the board of that name below at (C:); a reason when this host
// cannot.
std::optional<std::string> laySharedListingBoard(const std::string& name,
                                                 const std::filesystem::path& at);

}  // namespace dtw::e2e
