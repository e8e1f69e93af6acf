#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/folder.h"
#include "platform/linux/file_descriptor.h"
#include "platform/worker_thread.h"

namespace platform {

// Copies that installs replace, each held open across the rename that unlinks it, so that its
// blocks are freed when it is closed here, on a few threads of this pool, rather than inside the
// rename on the thread that installs copies. On a filesystem that discards freed blocks at once,
// freeing may wait for the storage; several threads wait at once.
class ReplacedCopies {
 public:
  explicit ReplacedCopies(const Folder& folder) : folder_(folder) {}
  ReplacedCopies(const ReplacedCopies&) = delete;
  ReplacedCopies& operator=(const ReplacedCopies&) = delete;
  // Closes every copy still held, and ends the threads.
  ~ReplacedCopies();

  // What stands under name in the folder, by a handle that can neither read nor write it (nor
  // wake a device); none where it cannot be opened, or where no thread could be started to close
  // it, and then the rename frees it.
  FileDescriptor Hold(const std::string& name) const;

  // Keeps held, the copy that stood under name, until Release.
  void Keep(FileDescriptor held, const std::string& name);

  // Hands the copies kept to the pool's threads to close, at once rather than one by one, so that
  // the threads meet the caller seldom. Waits while more than `most` would be held. Throws what
  // ended a thread of the pool, as Drain does.
  void Release(std::size_t most);

  // Releases the copies kept and waits until every one has been closed. Returns the first close
  // that failed since the last call, if any (freeing the blocks failed: a disk that cannot
  // discard them). Throws what ended a thread of the pool.
  std::optional<Error> Drain();

 private:
  struct Held {
    FileDescriptor handle;
    std::string name;
  };

  bool StartThreads();
  void Failed(std::exception_ptr failure);
  void ThrowWhatFailed();
  std::optional<Error> CloseAll(std::vector<Held>& held);
  void Run();

  const Folder& folder_;
  std::vector<Held> kept_;  // the caller's own, not yet with the threads
  std::mutex mutex_;
  std::condition_variable work_;  // for the threads: copies waiting, or the end
  std::condition_variable room_;  // for the caller: copies closed
  std::deque<Held> waiting_;
  std::size_t closing_ = 0;
  bool stopping_ = false;
  std::optional<Error> failure_;
  bool threadless_ = false;           // no thread could be started: nothing more is held
  std::exception_ptr threadFailure_;  // what ended a thread, for the pass to throw
  std::vector<WorkerThread> threads_;
};

}  // namespace platform
