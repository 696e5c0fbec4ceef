// How many folders the program's code has listed on the host: the test
// program is linked with the host's opendir wrapped (POSIX hosts only), so
// that the POSIX platform's tests see each folder read without the
// platform keeping a count for them.
#pragma once

#include <cstddef>

namespace dtw::testing {

// Folders listed since the test program started; tests take differences.
std::size_t hostFolderReads();

}  // namespace dtw::testing
