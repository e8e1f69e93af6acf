#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/folder.h"
#include "platform/reserve_storage.h"
#include "platform/worker_thread.h"

namespace platform {

// Gives the copy open as fd its modification time. Off a local disk filesystem its access time
// goes with it, as it stands: exfat-fuse and fusefat ignore a modification time given alone.
bool GiveModified(int fd, const timespec& modified, bool withAccess);

// Flushes one batch of copies (TemporaryCopy) on a thread of its own while the next one is being
// copied: one flush of the reserve's filesystem, then each copy's own checks, so that a copy that
// comes back without a failure has its bytes on the storage and may be installed.
class BatchFlusher {
 public:
  explicit BatchFlusher(const Folder& reserve) : reserve_(reserve) {}
  BatchFlusher(const BatchFlusher&) = delete;
  BatchFlusher& operator=(const BatchFlusher&) = delete;
  ~BatchFlusher();

  // Waits for the batch given before, if any, to be flushed; starts on copies. localDisk: the
  // reserve is a local disk filesystem (ReserveFacts::local). Throws what the flushing thread met
  // instead, the batch it flushed then not to be installed.
  void Start(std::vector<PreparedCopy*> copies, bool localDisk);

  // Waits for the batch given before, if any, to be flushed, or throws as Start does.
  void Finish();

 private:
  bool StartThread();
  void Run();
  void Failed(std::exception_ptr failure);
  void ThrowWhatFailed(std::unique_lock<std::mutex>& lock);
  void Flush(const std::vector<PreparedCopy*>& copies, bool localDisk);

  const Folder& reserve_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PreparedCopy*> batch_;
  bool localDisk_ = false;
  bool busy_ = false;  // batch_ is being flushed
  bool stopping_ = false;
  // A flush reports the write errors met since the one before, some of which may belong to the
  // copies of the next batch, written meanwhile: after a failed flush they are checked one by one
  // too.
  bool lastFlushFailed_ = false;
  std::exception_ptr failure_;  // what ended the thread, for the pass to throw
  std::optional<WorkerThread> thread_;
};

}  // namespace platform
