#include "platform/io_error.h"

#include <cerrno>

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

InOutError::InOutError(int errorCode, int systemErrno)
    : std::runtime_error(IoErrorText(errorCode)), errorCode_(errorCode), errno_(systemErrno) {}

InOutError InOutError::FromErrno(int systemErrno) {
  return InOutError(SystemErrorFromErrno(systemErrno), systemErrno);
}

std::string IoErrorText(int errorCode) {
  // The run-time library's own texts; 100, 101 and 106 are its I/O result codes, which share
  // the table with the system's numbers.
  switch (errorCode) {
    case ErrorFileNotFound:
      return "File not found";
    case ErrorPathNotFound:
      return "Invalid filename";
    case ErrorTooManyOpenFiles:
      return "Too many open files";
    case ErrorAccessDenied:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(errorCode);
  }
}

int SystemErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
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
    default:
      return ErrorIoDevice;
  }
}

std::string ExceptionDisplayText(std::string_view message) {
  std::string text(message);
  // Characters compare as unsigned bytes, so a final non-ASCII byte also gets its ".".
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace platform
