/*
 * Gives an errno the status the host's own platform layer would report. On POSIX the errno goes
 * straight to dosCodeFromErrno and strerror; on Windows windowsErrorFor first picks a Windows
 * error, and code and text both come from that.
 */
#include "tests/support/host_errors.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_platform.h"
#else
#include "platform/posix_platform.h"
#endif

namespace dtw::testing {

#ifdef _WIN32
namespace {

unsigned long windowsErrorFor(int error, bool pathMissing) {
  switch (error) {
    case ENOENT:
      return pathMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EISDIR:
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    // An injected seek fault carries EINVAL, hence the error of a bad seek.
    case EINVAL:
      return ERROR_NEGATIVE_SEEK;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    // EIO, the injected fault of a read, a size or a close, has no case above and ends here.
    default:
      return ERROR_READ_FAULT;
  }
}

}  // namespace
#endif

HostStatus hostStatus(int error, bool pathMissing, std::string path) {
#ifdef _WIN32
  unsigned long windowsError = windowsErrorFor(error, pathMissing);
  return {dosCodeFromWindowsError(windowsError), std::move(path), windowsErrorText(windowsError)};
#else
  return {dosCodeFromErrno(error, pathMissing), std::move(path), std::strerror(error)};
#endif
}

std::string hostText(int error, bool pathMissing) {
  return hostStatus(error, pathMissing, {}).hostText;
}

}  // namespace dtw::testing
