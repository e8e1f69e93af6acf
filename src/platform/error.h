#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// What was being done when something failed.
enum class Operation {
  OpenFolder,    // opening a folder, or looking up an entry in it
  ReadFolder,    // reading a folder's entries
  CreateFolder,  // creating a folder
  FlushFolder,   // making a folder's entries durable
  ReadSource,    // opening, examining or reading a file to copy
  WriteCopy,     // making, writing or installing a copy in the reserve folder
  ReadFile,      // reading a file of our own
  WriteFile,     // writing a file of our own
  WriteOutput,   // writing standard output
};

// The system's words for a code, as strerror or FormatMessage give them.
std::string SystemWords(int code);

// A failure: the operation, the path it concerned, and the system's code (errno on Linux, a
// Win32 error code on Windows), or, where the system reported nothing, our own words for it.
// what() gives the words: the system's for its code, or ours.
class Error : public std::runtime_error {
 public:
  Error(Operation operation, std::string path, int code)
      : std::runtime_error(SystemWords(code)),
        operation_(operation),
        path_(std::move(path)),
        code_(code) {}
  Error(Operation operation, std::string path, const std::string& ownWords)
      : std::runtime_error(ownWords), operation_(operation), path_(std::move(path)), code_(0) {}

  Operation Op() const noexcept { return operation_; }
  const std::string& Path() const noexcept { return path_; }
  // The system's code; 0 for a failure told in our own words.
  int Code() const noexcept { return code_; }

 private:
  Operation operation_;
  std::string path_;
  int code_;
};

// The Windows system error number that a code stands for: the code itself on Windows.
int WindowsErrorNumber(int code);

}  // namespace platform
