#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// What was being done when something failed.
enum class Operation {
  OpenFolder,       // opening a folder to read it
  ReadFolder,       // reading a folder's entries
  CreateFolder,     // creating a folder, or opening the one made to copy into
  FlushFolder,      // making a folder's entries durable
  ReadSource,       // opening, examining or reading a file to copy
  CreateCopy,       // making the file of a copy in the reserve folder
  WriteCopy,        // writing a copy in the reserve folder
  FlushCopy,        // putting a copy's bytes on the reserve's storage
  InstallCopy,      // giving a copy its name, in place of what stood there
  ReleaseReplaced,  // releasing the file that an installed copy replaced
  ReadFile,         // reading a file of our own
  WriteFile,        // writing a file of our own
  WriteOutput,      // writing standard output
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

// The same failure told as one of operation: a step that knows what a primitive's failure meant
// to it says so.
inline Error WithOperation(const Error& error, Operation operation) {
  if (error.Code() != 0) return Error(operation, error.Path(), error.Code());
  return Error(operation, error.Path(), std::string(error.what()));
}

// The Windows system error number that a code stands for: the code itself on Windows.
int WindowsErrorNumber(int code);

// True when the failure says that its path names no folder: nothing is there, or something on
// the way is missing or no folder. Such a folder may be made, unlike one that could not be
// reached.
inline bool IsMissing(const Error& error) {
  constexpr int FileNotFound = 2;
  constexpr int PathNotFound = 3;
  constexpr int NotAFolder = 267;
  const int number = error.Code() == 0 ? 0 : WindowsErrorNumber(error.Code());
  return number == FileNotFound || number == PathNotFound || number == NotAFolder;
}

}  // namespace platform
