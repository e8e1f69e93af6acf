#include "platform/linux/replaced_copies.h"

#include <fcntl.h>

#include <algorithm>
#include <exception>
#include <iterator>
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
// Closes timed before judging: the middle one of a few dozen stands for the filesystem, whatever
// a journal commit or a busy processor makes of a few.
constexpr std::size_t TimedCloses = 32;
// A free slower than this is worth holding for. Measured with ext4 mounted with discard: ~100 us
// on a virtio disk, where holding makes a replace pass ~2.5x faster; ~10 us on a loop device,
// where holding (an open and a hand-over per copy, a few us) makes it ~5 % slower.
constexpr std::chrono::microseconds SlowFree{40};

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
  if (!pays_.load(std::memory_order_relaxed)) return FileDescriptor();
  return FileDescriptor(openat(folder_.Handle(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

void ReplacedCopies::Keep(FileDescriptor held, const std::string& name) {
  kept_.push_back({std::move(held), name});
  if (threads_.empty() && kept_.size() >= TimedCloses) LetGo();
}

void ReplacedCopies::LetGo() {
  if (kept_.empty()) return;
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] {
    return waiting_.size() + closing_ + kept_.size() <= most_ || threadFailure_;
  });
  ThrowWhatFailed();
  if (threads_.empty() && !StartThreads()) {
    // Where no thread can be started (a limit on processes), the copies are let go here, and
    // the pass holds no more: its renames free what they replace.
    pays_.store(false, std::memory_order_relaxed);
    std::vector<Held> here = std::exchange(kept_, {});
    lock.unlock();
    std::optional<Error> failed = CloseAll(here, nullptr);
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

// Closes every copy in held, timing each close into closes when given; tells the first close that
// failed.
std::optional<Error> ReplacedCopies::CloseAll(
    std::vector<Held>& held, std::vector<std::chrono::steady_clock::duration>* closes) {
  std::optional<Error> failed;
  for (Held& copy : held) {
    const auto start = std::chrono::steady_clock::now();
    const int closed = copy.handle.Close();
    if (closes != nullptr) closes->push_back(std::chrono::steady_clock::now() - start);
    if (closed != 0 && !failed)
      failed = Error(Operation::ReleaseReplaced, JoinPath(folder_.Path(), copy.name), closed);
  }
  held.clear();
  return failed;
}

std::optional<Error> ReplacedCopies::Drain() {
  LetGo();
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return (waiting_.empty() && closing_ == 0) || threadFailure_; });
  ThrowWhatFailed();
  return std::exchange(failure_, std::nullopt);
}

// Whatever is still waiting when the pool goes is closed before its threads end.
void ReplacedCopies::Run() {
  std::vector<Held> taken;
  std::vector<std::chrono::steady_clock::duration> closes;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) return;
    const std::size_t count = std::min(waiting_.size(), CopiesTakenAtOnce);
    std::move(waiting_.begin(), waiting_.begin() + count, std::back_inserter(taken));
    waiting_.erase(waiting_.begin(), waiting_.begin() + count);
    closing_ += count;
    lock.unlock();
    std::optional<Error> failed = CloseAll(taken, &closes);
    lock.lock();
    closing_ -= count;
    Judge(closes);
    closes.clear();
    if (failed && !failure_) failure_ = std::move(failed);
    room_.notify_all();
  }
}

// Called with the lock held.
void ReplacedCopies::Judge(const std::vector<std::chrono::steady_clock::duration>& closes) {
  if (judged_) return;
  timed_.insert(timed_.end(), closes.begin(), closes.end());
  if (timed_.size() < TimedCloses) return;
  const auto middle = timed_.begin() + static_cast<std::ptrdiff_t>(timed_.size() / 2);
  std::nth_element(timed_.begin(), middle, timed_.end());
  judged_ = true;
  pays_.store(*middle >= SlowFree, std::memory_order_relaxed);
  timed_ = {};
}

}  // namespace platform
