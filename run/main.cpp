// The program's entry on a POSIX host.
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
  dtw::PosixPlatform::installBreakHandlers();
  dtw::PosixPlatform host;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  dtw::runMain(host, arguments);
}
