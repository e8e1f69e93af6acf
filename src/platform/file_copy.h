#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder.h"

namespace platform {

// The fields that tell whether a file is still the one seen before.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

bool SameTime(const timespec& a, const timespec& b);

struct CopyResult {
  bool copied = false;
  bool skipped = false;  // not copied because the entry is no regular file (a folder, a FIFO...)
  std::string failure;   // why not, in words
  FileStamp source;      // the source as it was while copied, the same before and after
  std::optional<FileStamp> copy;  // the installed copy as it stands, when that could be seen
};

// Copies files of a source folder into a reserve folder under the same names, each with its
// bytes, modification time and permission bits, never set-id bits. A copy takes the place of
// whatever stood under its name (a link there is replaced, not followed) only once it is complete
// and its bytes are on the reserve's storage with no error reported by it. A copy that fails,
// because the source is not a regular file, is the copy's place itself, changes while being
// copied, or for any other reason, leaves its place as it was and no temporary file behind.
//
// Copies are made durable a window at a time, by one flush of the reserve's filesystem, so that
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
  // regular file, except,
  // when running as root, to a file of another owner than the link's.
  void Copy(std::size_t entry, const Folder& source, const std::string& name);

  // An entry with nothing to copy, heard of in its turn.
  void Pass(std::size_t entry);

  // Installs every copy still waiting, then makes the reserve folder's entries durable.
  // Returns 0, or the errno by which the reserve folder could not be made durable.
  [[nodiscard]] int Finish();

 private:
  struct Waiting;

  void Flush();
  void Install(Waiting& waiting, bool flushed);

  const Folder& reserve_;
  OnDone onDone_;
  std::vector<Waiting> waiting_;
  std::size_t waitingCopies_ = 0;
  off_t waitingBytes_ = 0;
  bool installed_ = false;  // since the reserve folder was last made durable
};

// Removes this program's temporary files that a killed copy left in folder, once they have not
// been touched for an hour. Nothing else is touched, and links are not followed.
void RemoveStaleTemporaries(const Folder& folder);

}  // namespace platform
