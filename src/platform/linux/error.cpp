/*
 * Translates an errno value in two independent ways, into the C++ library's text for it and into
 * the nearest Windows error number, by lookups that keep no state.
 */
#include "platform/error.h"

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

// Windows system error numbers that a failed folder creation can carry.
enum SystemError {
  ErrorFileNotFound = 2,
  ErrorPathNotFound = 3,
  ErrorTooManyOpenFiles = 4,
  ErrorAccessDenied = 5,
  ErrorWriteProtect = 19,
  ErrorDiskFull = 112,
  ErrorInvalidName = 123,
  ErrorAlreadyExists = 183,
  ErrorFilenameExceedsRange = 206,
  ErrorIoDevice = 1117,
  ErrorCantResolveFilename = 1921,
};

}  // namespace

std::string SystemWords(int code) { return std::generic_category().message(code); }

int WindowsErrorNumber(int code) {
  switch (code) {
    case ENOENT:
    // mkdir gives ENOENT for a missing parent, not for the new folder itself, so the path number 3
    // fits rather than 2.
    case ENOTDIR:
      return ErrorPathNotFound;
    case EACCES:
    case EPERM:
      return ErrorAccessDenied;
    case EEXIST:
      return ErrorAlreadyExists;
    case EROFS:
      return ErrorWriteProtect;
    case ENOSPC:
    case EDQUOT:
      return ErrorDiskFull;
    case ENAMETOOLONG:
      return ErrorFilenameExceedsRange;
    case EINVAL:
      return ErrorInvalidName;
    case ELOOP:
      return ErrorCantResolveFilename;
    // Any other value ends here, even 0, which gives 1117: call this only for a failure.
    default:
      return ErrorIoDevice;
  }
}

}  // namespace platform
