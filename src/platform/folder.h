#pragma once

#include <string>
#include <utility>

#include "platform/file_descriptor.h"

namespace platform {

// A folder opened once, so that every lookup, open, link, rename and unlink made relative to it
// reaches the same folder even when its path is swapped for a link meanwhile.
class Folder {
 public:
  // Opens the folder at path (an empty path is the current folder). Links on the way are
  // followed, as a path typed by the user means; the folder found is then held.
  // On failure the result is not open and Error() tells the errno.
  static Folder Open(const std::string& path);

  bool IsOpen() const { return fd_.IsOpen(); }
  int Fd() const { return fd_.Get(); }
  int Error() const { return error_; }

 private:
  Folder(FileDescriptor fd, int error) : fd_(std::move(fd)), error_(error) {}

  FileDescriptor fd_;
  int error_;
};

}  // namespace platform
