#pragma once

#include <string>

#include "platform/file_descriptor.h"
#include "platform/folder.h"

namespace platform {

// A file being written in a folder that shows under no name of its own until installed: unnamed
// where the filesystem allows, otherwise under a temporary name of ours. Unless installed, it is
// gone again once destroyed; a killed process leaves no unnamed file behind either.
class TemporaryFile {
 public:
  // Throws CopyFailed.
  explicit TemporaryFile(const Folder& folder);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int Fd() const { return fd_.Get(); }

  // Gives the file name in the folder, taking the place of whatever stands there (a link there is
  // replaced, not followed); taken tells whether something stood there when the copy began.
  // Throws CopyFailed and then leaves name as it was.
  void InstallAs(const std::string& name, bool taken);

 private:
  void LinkUnnamedAs(const std::string& name, bool taken);

  int folder_;
  FileDescriptor fd_;
  std::string temporaryName_;  // empty while the file has no name
  bool installed_ = false;
};

}  // namespace platform
