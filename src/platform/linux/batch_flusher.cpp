#include "platform/linux/batch_flusher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/linux/prepared_copy.h"
#include "platform/paths.h"

namespace platform {

namespace {

// A filesystem that writes at close (a network share) reports its errors there. Closing a
// duplicate asks for them while the file, which must stay open to be installed, stays open.
int CloseError(int fd) {
  const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return errno;
  return close(duplicate) == 0 ? 0 : errno;
}

// The error, if any, that writing the bytes of the file open as fd met, once the batch's flush
// of the filesystem failed: that says that writing some file of the filesystem failed, not which.
// A clean flush says that no file failed.
int StorageError(int fd) { return fdatasync(fd) == 0 ? 0 : errno; }

// A clone shares blocks already stored, so only written bytes need checking.
// A FUSE driver may write cached bytes, and move the modification time, as late as the flush or
// the close: the time goes on after both. A local disk filesystem reports no error at close.
void Settle(TemporaryCopy& copy, bool flushed, bool localDisk, const Folder& reserve) {
  const int fd = copy.file.Handle();
  int error = 0;
  Operation operation = Operation::FlushCopy;
  if (copy.content.how == ContentCopy::Written && !flushed) error = StorageError(fd);
  if (error == 0 && !localDisk) error = CloseError(fd);
  if (error == 0 && !GiveModified(fd, copy.modified, !localDisk)) {
    error = errno;
    operation = Operation::WriteCopy;
  }
  if (error != 0) copy.failure = Error(operation, JoinPath(reserve.Path(), copy.name), error);
}

}  // namespace

bool GiveModified(int fd, const timespec& modified, bool withAccess) {
  struct stat status {};
  const timespec accessed =
      withAccess && fstat(fd, &status) == 0 ? status.st_atim : timespec{0, UTIME_OMIT};
  const timespec times[2] = {accessed, modified};
  return futimens(fd, times) == 0;
}

BatchFlusher::~BatchFlusher() {
  if (!thread_) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.reset();
}

void BatchFlusher::Start(std::vector<PreparedCopy*> copies, bool localDisk) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  ThrowWhatFailed(lock);
  if (!thread_ && !StartThread()) {
    // Where no thread can be started (a limit on processes), the batch is flushed here: the
    // pass waits for it, and loses nothing.
    lock.unlock();
    Flush(copies, localDisk);
    return;
  }
  batch_ = std::move(copies);
  localDisk_ = localDisk;
  busy_ = true;
  lock.unlock();
  changed_.notify_all();
}

bool BatchFlusher::StartThread() {
  try {
    thread_.emplace([this] { Run(); }, [this](std::exception_ptr failure) { Failed(failure); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void BatchFlusher::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  ThrowWhatFailed(lock);
}

void BatchFlusher::Failed(std::exception_ptr failure) {
  {
    const std::lock_guard lock(mutex_);
    failure_ = failure;
    busy_ = false;
  }
  changed_.notify_all();
}

void BatchFlusher::ThrowWhatFailed(std::unique_lock<std::mutex>& lock) {
  if (!failure_) return;
  const std::exception_ptr failure = std::exchange(failure_, nullptr);
  lock.unlock();
  thread_.reset();  // ended: a later batch gets a thread of its own
  std::rethrow_exception(failure);
}

void BatchFlusher::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (stopping_) return;
    const std::vector<PreparedCopy*> copies = std::exchange(batch_, {});
    const bool localDisk = localDisk_;
    lock.unlock();
    Flush(copies, localDisk);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

// One flush of the reserve's filesystem writes the whole batch, makes the entries installed
// before durable, and reports any write error met by the filesystem since the last.
void BatchFlusher::Flush(const std::vector<PreparedCopy*>& copies, bool localDisk) {
  bool written = false;
  for (const PreparedCopy* copy : copies) written = written || copy->written > 0;
  const bool flushed = !written || syncfs(reserve_.Handle()) == 0;
  const bool trusted = flushed && !lastFlushFailed_;
  lastFlushFailed_ = !flushed;
  for (PreparedCopy* copy : copies) {
    Settle(static_cast<TemporaryCopy&>(*copy), trusted, localDisk, reserve_);
  }
}

}  // namespace platform
