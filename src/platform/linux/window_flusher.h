#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/durable_copies.h"
#include "platform/folder.h"
#include "platform/linux/prepared_copy.h"
#include "platform/worker_thread.h"

namespace platform {

// An entry of a window: a prepared copy, a copy that failed to be prepared, or an entry passed.
struct Waiting {
  std::size_t entry;
  bool passed;  // given by Pass: heard of without a result
  CopyResult result;
  std::unique_ptr<PreparedCopy> copy;  // a copy whose result has a failure is not installed
};

struct FlushWindow {
  std::vector<Waiting> entries;
  off_t writtenBytes = 0;
  bool localDisk = false;  // the reserve is a local disk filesystem (ReserveFacts::local)
};

// Gives the copy open as fd its modification time. Off a local disk filesystem its access time
// goes with it, as it stands: exfat-fuse and fusefat ignore a modification time given alone.
bool GiveModified(int fd, const timespec& modified, bool withAccess);

// Flushes one window of copies on a thread of its own while the next one is being copied: one
// flush of the reserve's filesystem, then each copy's own checks, so that a copy that comes back
// without a failure has its bytes on the storage and may be installed.
class WindowFlusher {
 public:
  explicit WindowFlusher(const Folder& reserve) : reserve_(reserve) {}
  WindowFlusher(const WindowFlusher&) = delete;
  WindowFlusher& operator=(const WindowFlusher&) = delete;
  ~WindowFlusher();

  // Waits for the window given before, if any, to be flushed and returns it; starts on window.
  // Throws what the flushing thread met instead, its window then dropped.
  FlushWindow Exchange(FlushWindow window);

  // Waits for the window given before, if any, to be flushed and returns it, or throws as
  // Exchange does.
  FlushWindow Drain();

 private:
  bool StartThread();
  void Run();
  void Failed(std::exception_ptr failure);
  void ThrowWhatFailed(std::unique_lock<std::mutex>& lock);
  void Flush(FlushWindow& window);

  const Folder& reserve_;
  std::mutex mutex_;
  std::condition_variable changed_;
  FlushWindow window_;
  bool busy_ = false;  // window_ is being flushed
  bool stopping_ = false;
  // A flush reports the write errors met since the one before, some of which may belong to the
  // copies of the next window, written meanwhile: after a failed flush they are checked one by
  // one too.
  bool lastFlushFailed_ = false;
  std::exception_ptr failure_;  // what ended the thread, for the pass to throw
  std::optional<WorkerThread> thread_;
};

}  // namespace platform
