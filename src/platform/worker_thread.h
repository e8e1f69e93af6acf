#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace platform {

// A thread that does part of a pass's work beside the thread that runs the pass. It never takes a
// stop signal: those are for the pass's thread, which holds them off while a copy has a temporary
// name. Whatever its work throws, std::bad_alloc included, ends neither the process nor the thread
// badly: it goes to onFailure, on the worker, for the owner to hand back to the pass.
class WorkerThread {
 public:
  using Work = std::function<void()>;
  using OnFailure = std::function<void(std::exception_ptr)>;  // must not throw

  // Throws std::system_error where no thread can be started.
  WorkerThread(Work work, OnFailure onFailure);
  WorkerThread(WorkerThread&&) noexcept;
  WorkerThread& operator=(WorkerThread&&) noexcept;
  // Waits for the work to end: its owner has told it to end first.
  ~WorkerThread();

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace platform
