#include "platform/folder_turn.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/linux/filesystems.h"
#include "platform/linux/turn_lock.h"

namespace platform {

namespace {

using State = FolderTurn::State;

// How often a run waiting on a lock file looks again: no one is told when it goes.
constexpr auto LockPollInterval = std::chrono::milliseconds(200);

State Lock(int folder, int operation) {
  int result;
  do {
    result = flock(folder, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return State::Taken;
  return errno == EWOULDBLOCK ? State::Busy : State::Unshared;
}

}  // namespace

// flock, not a record lock: it belongs to the open folder, not to the process, so two passes of
// one process (the window and its timer) take turns too, and a folder opened read-only takes it.
// Where it may not reach other machines (a share: its locks may stay on the client), or is
// refused, a lock file in the folder does.
struct FolderTurn::Held {
  int folder;
  bool shared;  // by machines, as far as can be told
  State flocked = State::Unshared;
  std::optional<TurnLock> lock;

  // The flock first, then the lock file where it is needed; a Busy flock is waited for when
  // told to.
  State Take(bool wait) {
    if (flocked != State::Taken) flocked = Lock(folder, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    if (flocked == State::Busy) return State::Busy;
    if (flocked == State::Taken && !shared) return State::Taken;
    lock.emplace(folder);
    const State byFile = lock->Take();
    if (byFile != State::Taken) lock.reset();
    if (byFile == State::Unshared) return flocked;
    return byFile;
  }
};

FolderTurn::FolderTurn(const Folder& folder)
    : held_(new Held{folder.Handle(), false, State::Unshared, std::nullopt}) {
  if (!folder.IsOpen()) return;
  held_->shared = FilesystemTypeOf(folder.Handle()).kind == StorageKind::NetworkShare;
  state_ = held_->Take(false);
}

// The lock file goes before the flock, so that no run of this machine finds it left.
FolderTurn::~FolderTurn() {
  held_->lock.reset();
  if (held_->flocked == State::Taken) flock(held_->folder, LOCK_UN);
}

void FolderTurn::Wait() {
  if (state_ != State::Busy) return;
  state_ = held_->Take(true);
  while (state_ == State::Busy) {
    std::this_thread::sleep_for(LockPollInterval);
    state_ = held_->Take(true);
  }
}

}  // namespace platform
