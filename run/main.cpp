// The program's entry: the host's platform, chosen when it is compiled.
#include <string>
#include <vector>

#include "run/run.h"

#ifdef _WIN32
#include "platform/windows_platform.h"

int main() {
  dtw::WindowsPlatform::installBreakHandlers();
  dtw::WindowsPlatform host;
  dtw::runMain(host, dtw::WindowsPlatform::commandLineArguments());
}
#else
#include "platform/posix_platform.h"

namespace {

// The break handling is in place before any other code of the program
// runs, library constructors included: a SIGTERM from a shutdown that comes
// in the run's first moments then ends it as a break (255), not by the
// signal. Only the host's loading of the program comes before this.
void installBreakHandlersFirst(int, char**, char**) {
  dtw::PosixPlatform::installBreakHandlers();
}
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const kFirstOfAll)(int, char**, char**) = installBreakHandlersFirst;

}  // namespace

int main(int argc, char** argv) {
  dtw::PosixPlatform host;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  dtw::runMain(host, arguments);
}
#endif
