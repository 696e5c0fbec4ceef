// The store tools' options on the command line: which tool, and its
// values. A usage mistake is one line for stderr, and the run exits 1
// before it looks at any file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "storetools/store_tools.h"

namespace dtw {

// Takes arguments[i] when it is a store tool's option, with the values it
// takes after it (i is left on the last one taken). Returns whether it
// was one; a mistake is set in `mistake`.
bool takeStoreToolOption(const std::vector<std::string>& arguments, std::size_t& i,
                         StoreToolRequest& request, std::string& mistake);

// Once every argument is taken: the plain arguments as the tool takes
// them (--forget's names; --rebuild-store keeps them as the slots it
// excludes, the others take none), the dry run, and the options that go
// with no tool. Returns the mistake, or "".
std::string finishStoreToolRequest(StoreToolRequest& request,
                                   const std::vector<std::string>& plainArguments, bool dryRun,
                                   bool diff);

}  // namespace dtw
