#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"

namespace platform {

struct CopyResult {
  bool copied = false;
  bool skipped = false;           // not copied because the entry is no regular file
  std::optional<Error> failure;   // why not copied (or skipped)
  FileStamp source;               // the source as it was while copied, the same before and after
  std::optional<FileStamp> copy;  // the installed copy as it stands, when that could be seen
};

// Copies files of a source folder into a reserve folder under the same names, each with its
// bytes, modification time and permissions, never set-id bits. A copy takes the place of
// whatever stood under its name (a link there is replaced, not followed) only once it is complete
// and its bytes are on the reserve's storage with no error reported by it. A copy that fails,
// because the source is not a regular file, is the copy's place itself, changes while being
// copied, or for any other reason, leaves its place as it was and no temporary file behind.
//
// Copies are made durable a window at a time, by one flush of the reserve's storage, so that
// many copies pay for one flush. Every entry given is heard of through onDone, in the order given,
// once its copy is installed or has failed.
class DurableCopies {
 public:
  // result is nullptr for an entry given by Pass.
  using OnDone = std::function<void(std::size_t entry, const CopyResult* result)>;

  DurableCopies(const Folder& reserve, OnDone onDone);
  DurableCopies(const DurableCopies&) = delete;
  DurableCopies& operator=(const DurableCopies&) = delete;
  // Copies not installed yet are dropped, leaving nothing behind.
  ~DurableCopies();

  // Copies the entry called name in source; a name is given once. A link there is followed to a
  // regular file, except, when running as root, to a file of another owner than the link's.
  void Copy(std::size_t entry, const Folder& source, const std::string& name);

  // An entry with nothing to copy, heard of in its turn.
  void Pass(std::size_t entry);

  // Installs every copy still waiting, then makes the reserve folder's entries durable.
  // Returns why the reserve folder could not be made durable, if it could not, or else why a
  // copy that was replaced could not be let go.
  [[nodiscard]] std::optional<Error> Finish();

 private:
  struct Window;
  std::unique_ptr<Window> window_;
};

}  // namespace platform
