#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"
#include "platform/linux/file_content.h"
#include "platform/linux/reserve_pass.h"
#include "platform/temporary_file.h"

namespace platform {

// Not a failure: what the entry is, not what happened to it, keeps it from being copied.
class NotRegularFile : public Error {
 public:
  explicit NotRegularFile(std::string path)
      : Error(Operation::ReadSource, std::move(path), "not a regular file") {}
};

// A complete copy in the reserve folder, waiting to be made durable and installed.
struct PreparedCopy {
  std::string name;
  bool replacing;  // something stood under name when the copy began
  TemporaryFile file;
  FileStamp source;
  timespec modified;  // the source's, given to the copy once nothing can move it any more
  CopiedContent content;
};

// Copies the entry called name in source into a temporary file of reserve, and starts writing
// its bytes to the reserve's storage. What pass knows of reserve spares work; the first copy
// teaches it more. Throws Error.
std::unique_ptr<PreparedCopy> PrepareCopy(const Folder& source, const std::string& name,
                                          const Folder& reserve, ReservePass& pass);

}  // namespace platform
