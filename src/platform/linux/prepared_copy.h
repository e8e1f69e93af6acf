#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/folder.h"
#include "platform/linux/file_content.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/reserve_pass.h"
#include "platform/reserve_storage.h"
#include "platform/temporary_file.h"

namespace platform {

// The source: the handle it was judged by, its status as judged, and, for a regular file, the
// very file judged, opened for reading.
struct OpenedSource : SourceFile {
  const Folder* folder = nullptr;
  FileDescriptor judged;
  struct stat status {};
  FileDescriptor input;
};

// A complete copy in a temporary file of the reserve folder.
struct TemporaryCopy : PreparedCopy {
  TemporaryCopy(const Folder& reserve, mode_t permissions, bool named)
      : file(reserve, permissions, named) {}
  TemporaryFile file;
  std::optional<FileStamp> closed;  // as the temporary stood once closed (CloseCopy)
  timespec modified{};  // the source's, given to the copy once nothing can move it any more
  CopiedContent content{ContentCopy::Cloned, 0};
};

// The steps of ReserveStorage for one copy, with what the pass learned of the reserve folder,
// each throwing Error for the path of the side it failed on.
std::unique_ptr<SourceFile> OpenSource(const Folder& source, const std::string& name);
Standing WhatStands(const Folder& reserve, const std::string& name, const SourceFile& source,
                    const ReserveNames& names);
std::unique_ptr<PreparedCopy> WriteCopy(std::unique_ptr<SourceFile> source, const std::string& name,
                                        bool replacing, bool named, const Folder& reserve,
                                        ReservePass& pass);

}  // namespace platform
