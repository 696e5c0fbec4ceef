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

int main(int argc, char** argv) {
  dtw::PosixPlatform::installBreakHandlers();
  dtw::PosixPlatform host;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  dtw::runMain(host, arguments);
}
#endif
