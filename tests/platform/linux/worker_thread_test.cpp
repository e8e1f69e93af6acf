// The threads that do part of a pass's work: what their work throws comes back to the pass
// instead of ending the process, and they never take a stop signal.

#include "platform/worker_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <exception>
#include <new>
#include <stdexcept>

namespace {

using platform::WorkerThread;

TEST(WorkerThreadTest, HandsWhatItsWorkThrowsBack) {
  const std::exception_ptr thrown[] = {std::make_exception_ptr(std::bad_alloc()),
                                       std::make_exception_ptr(std::runtime_error("lost")),
                                       std::make_exception_ptr(42)};
  for (const std::exception_ptr& failure : thrown) {
    std::exception_ptr handed;
    {
      const WorkerThread worker([&] { std::rethrow_exception(failure); },
                                [&](std::exception_ptr caught) { handed = caught; });
    }
    EXPECT_EQ(handed, failure);
  }
}

TEST(WorkerThreadTest, WorkThatEndsWellHandsNothingBack) {
  bool worked = false;
  bool failed = false;
  {
    const WorkerThread worker([&] { worked = true; }, [&](std::exception_ptr) { failed = true; });
  }
  EXPECT_TRUE(worked);
  EXPECT_FALSE(failed);
}

// The worker starts with them blocked; the thread that started it gets them as before.
TEST(WorkerThreadTest, BlocksTheStopSignalsInTheWorkerAlone) {
  sigset_t workerMask;
  sigemptyset(&workerMask);
  {
    const WorkerThread worker([&] { pthread_sigmask(SIG_BLOCK, nullptr, &workerMask); },
                              [](std::exception_ptr) {});
  }
  sigset_t ownMask;
  pthread_sigmask(SIG_BLOCK, nullptr, &ownMask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EQ(sigismember(&workerMask, signal), 1) << signal;
    EXPECT_EQ(sigismember(&ownMask, signal), 0) << signal;
  }
}

}  // namespace
