#include "core/text/exception_text.h"

namespace core {

std::string IoErrorText(int errorCode) {
  // The run-time library's own texts; 100, 101 and 106 are its I/O result codes, which share
  // the table with the system's numbers.
  switch (errorCode) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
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

std::string ExceptionDisplayText(std::string_view message) {
  std::string text(message);
  // Characters compare as unsigned bytes, so a final non-ASCII byte also gets its ".".
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace core
