#include "platform/worker_thread.h"

#include <thread>
#include <utility>

#include "platform/linux/stop_mask.h"

namespace platform {

struct WorkerThread::Running {
  std::jthread thread;
};

// A new thread starts with the mask of the thread that starts it.
WorkerThread::WorkerThread(Work work, OnFailure onFailure) : running_(std::make_unique<Running>()) {
  const StopSignalsBlocked blocked;
  running_->thread =
      std::jthread([work = std::move(work), onFailure = std::move(onFailure)]() noexcept {
        try {
          work();
        } catch (...) {
          onFailure(std::current_exception());
        }
      });
}

WorkerThread::WorkerThread(WorkerThread&&) noexcept = default;
WorkerThread& WorkerThread::operator=(WorkerThread&&) noexcept = default;
WorkerThread::~WorkerThread() = default;

}  // namespace platform
