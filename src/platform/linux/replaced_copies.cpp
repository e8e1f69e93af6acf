#include "platform/linux/replaced_copies.h"

#include <fcntl.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/paths.h"

namespace platform {

namespace {

// Freeing waits for the storage rather than for a processor: a few threads keep several frees
// waiting at once on two cores as well.
constexpr std::size_t ClosingThreads = 4;
// Copies a thread takes at a time, so that it takes the lock seldom where closing is quick.
constexpr std::size_t CopiesTakenAtOnce = 16;

}  // namespace

ReplacedCopies::~ReplacedCopies() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.clear();
}

FileDescriptor ReplacedCopies::Hold(const std::string& name) const {
  if (threadless_) return FileDescriptor();
  return FileDescriptor(openat(folder_.Handle(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

void ReplacedCopies::Keep(FileDescriptor held, const std::string& name) {
  kept_.push_back({std::move(held), name});
}

void ReplacedCopies::Release(std::size_t most) {
  if (kept_.empty()) return;
  std::unique_lock lock(mutex_);
  room_.wait(lock,
             [&] { return waiting_.size() + closing_ + kept_.size() <= most || threadFailure_; });
  ThrowWhatFailed();
  if (threads_.empty() && !StartThreads()) {
    // Where no thread can be started (a limit on processes), the copies are closed here, and
    // the pass holds no more: its renames free what they replace.
    threadless_ = true;
    std::vector<Held> here = std::exchange(kept_, {});
    lock.unlock();
    std::optional<Error> failed = CloseAll(here);
    lock.lock();
    if (failed && !failure_) failure_ = std::move(failed);
    return;
  }
  std::move(kept_.begin(), kept_.end(), std::back_inserter(waiting_));
  kept_.clear();
  lock.unlock();
  work_.notify_all();
}

bool ReplacedCopies::StartThreads() {
  try {
    for (std::size_t i = 0; i < ClosingThreads; ++i) {
      threads_.emplace_back([this] { Run(); },
                            [this](std::exception_ptr failure) { Failed(failure); });
    }
  } catch (const std::system_error&) {
  }
  return !threads_.empty();
}

// The copies the thread had taken were closed as it ended; the pass is told at its next wait.
void ReplacedCopies::Failed(std::exception_ptr failure) {
  {
    const std::lock_guard lock(mutex_);
    if (!threadFailure_) threadFailure_ = failure;
  }
  room_.notify_all();
}

// Called with the lock held.
void ReplacedCopies::ThrowWhatFailed() {
  if (threadFailure_) std::rethrow_exception(std::exchange(threadFailure_, nullptr));
}

// Closes every copy in held; tells the first close that failed.
std::optional<Error> ReplacedCopies::CloseAll(std::vector<Held>& held) {
  std::optional<Error> failed;
  for (Held& copy : held) {
    const int closed = copy.handle.Close();
    if (closed != 0 && !failed)
      failed = Error(Operation::ReleaseReplaced, JoinPath(folder_.Path(), copy.name), closed);
  }
  held.clear();
  return failed;
}

std::optional<Error> ReplacedCopies::Drain() {
  Release(std::numeric_limits<std::size_t>::max());
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return (waiting_.empty() && closing_ == 0) || threadFailure_; });
  ThrowWhatFailed();
  return std::exchange(failure_, std::nullopt);
}

// Whatever is still waiting when the pool goes is closed before its threads end.
void ReplacedCopies::Run() {
  std::vector<Held> taken;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) return;
    const std::size_t count = std::min(waiting_.size(), CopiesTakenAtOnce);
    std::move(waiting_.begin(), waiting_.begin() + count, std::back_inserter(taken));
    waiting_.erase(waiting_.begin(), waiting_.begin() + count);
    closing_ += count;
    lock.unlock();
    std::optional<Error> failed = CloseAll(taken);
    lock.lock();
    closing_ -= count;
    if (failed && !failure_) failure_ = std::move(failed);
    room_.notify_all();
  }
}

}  // namespace platform
