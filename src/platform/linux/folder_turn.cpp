#include "platform/folder_turn.h"

#include <sys/file.h>

#include <cerrno>

namespace platform {

// flock, not a record lock: it belongs to the open folder, not to the process, so two passes of
// one process (the window and its timer) take turns too, and a folder opened read-only takes it.
struct FolderTurn::Held {
  int folder;
};

namespace {

FolderTurn::State Lock(int folder, int operation) {
  int result;
  do {
    result = flock(folder, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return FolderTurn::State::Taken;
  return errno == EWOULDBLOCK ? FolderTurn::State::Busy : FolderTurn::State::Unshared;
}

}  // namespace

FolderTurn::FolderTurn(const Folder& folder) : held_(new Held{folder.Handle()}) {
  if (folder.IsOpen()) state_ = Lock(held_->folder, LOCK_EX | LOCK_NB);
}

FolderTurn::~FolderTurn() {
  if (state_ == State::Taken) flock(held_->folder, LOCK_UN);
}

void FolderTurn::Wait() {
  if (state_ == State::Busy) state_ = Lock(held_->folder, LOCK_EX);
}

}  // namespace platform
