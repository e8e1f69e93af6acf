#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The run-time I/O error. It carries a Windows system error number rather than errno, because
// the texts users see ("File access denied.", "I/O error 183.") are keyed by those numbers.
class InOutError : public std::runtime_error {
 public:
  // systemErrno: the errno behind it, for those who speak the system's words.
  explicit InOutError(int errorCode, int systemErrno = 0);
  // The error a failed folder operation's errno stands for.
  static InOutError FromErrno(int systemErrno);
  int ErrorCode() const noexcept { return errorCode_; }
  int Errno() const noexcept { return errno_; }

 private:
  int errorCode_;
  int errno_;
};

// "File access denied" for 5, "I/O error 183" for a number without a text of its own.
std::string IoErrorText(int errorCode);

// The Windows system error number that stands for an errno of a failed folder creation.
int SystemErrorFromErrno(int err);

// What the application's exception box shows for an error text: the text with a "." added
// when its last character sorts after ".".
std::string ExceptionDisplayText(std::string_view message);

}  // namespace platform
