// The turn on a folder that machines share, taken by a lock file where flock does not serve:
// refused here by the fault shim, as by an NFS mount without a lock manager.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_rerun.h"
#include "platform/folder.h"
#include "platform/folder_turn.h"
#include "platform/run_owner.h"
#include "platform/temporary_names.h"
#include "temp_folder.h"

namespace {

using State = platform::FolderTurn::State;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// A folder whose flock is refused, and that meets the other faults asked for, in a re-run of the
// test with the shim; nullptr in the test as first run, which returns at once.
std::unique_ptr<TempFolder> FolderWithoutFlock(const char* faults = "no-flock") {
  if (std::getenv(testing_support::FaultVariable) == nullptr) {
    testing_support::RerunWithFault(faults);
    return nullptr;
  }
  auto folder = std::make_unique<TempFolder>();
  setenv(testing_support::FaultFolderVariable, folder->Path().c_str(), 1);
  return folder;
}

bool Empty(const TempFolder& folder) { return std::filesystem::is_empty(folder.Path()); }

std::string LockOf(const TempFolder& folder) {
  return folder / std::string(platform::LockFileName);
}

void AgeBy(const std::string& path, time_t seconds) {
  const timespec then{time(nullptr) - seconds, 0};
  const timespec times[2] = {then, then};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A lock file found is another run's while that run may be at work, and is taken over only
// once left by a run that is gone: its process on this machine ended, or ten minutes unwritten.
TEST(TurnLock, TakesOverOnlyTheLockOfARunThatIsGone) {
  const std::unique_ptr<TempFolder> folder = FolderWithoutFlock();
  if (!folder) return;
  const platform::RunOwner self = platform::ThisRun();
  const struct {
    const char* what;
    std::string text;
    time_t age;
    State state;
  } cases[] = {
      {"another machine's, at work", "othermachine 42 7\n", 60, State::Busy},
      {"another machine's, left", "othermachine 42 7\n", 11 * 60, State::Taken},
      {"this machine's, its process gone", self.host + " 99999999 7\n", 0, State::Taken},
      {"this very process's other turn", self.host + " " + std::to_string(self.process) + " 7\n", 0,
       State::Busy},
      {"one being written", "", 60, State::Busy},
      {"one never written", "", 11 * 60, State::Taken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(LockOf(*folder), c.text);
    AgeBy(LockOf(*folder), c.age);
    const platform::Folder open = platform::Folder::Open(folder->Path());
    {
      const platform::FolderTurn turn(open);
      EXPECT_EQ(turn.Now(), c.state);
      if (c.state == State::Taken) {
        EXPECT_TRUE(ReadFile(LockOf(*folder))
                        .starts_with(self.host + " " + std::to_string(self.process) + " "));
      } else {
        EXPECT_EQ(ReadFile(LockOf(*folder)), c.text) << "another run's lock was touched";
      }
    }
    EXPECT_EQ(std::filesystem::exists(LockOf(*folder)), c.state == State::Busy);
    std::filesystem::remove(LockOf(*folder));
    EXPECT_TRUE(Empty(*folder));
  }
}

// A run that looked gone and was taken over leaves the new lock when its turn ends; two turns of
// one process take turns, the second once the first has ended.
TEST(TurnLock, EndsWithoutRemovingAnotherRunsLock) {
  const std::unique_ptr<TempFolder> folder = FolderWithoutFlock();
  if (!folder) return;
  const platform::Folder first = platform::Folder::Open(folder->Path());
  const platform::Folder second = platform::Folder::Open(folder->Path());
  {
    std::optional<platform::FolderTurn> turn(std::in_place, first);
    ASSERT_EQ(turn->Now(), State::Taken);
    std::optional<platform::FolderTurn> waiting(std::in_place, second);
    EXPECT_EQ(waiting->Now(), State::Busy);
    turn.reset();
    waiting->Wait();
    EXPECT_EQ(waiting->Now(), State::Taken);
    WriteFile(LockOf(*folder), "othermachine 42 7\n");
  }
  EXPECT_EQ(ReadFile(LockOf(*folder)), "othermachine 42 7\n");
}

// On a share that hears of a close only after close has returned (SMB through FUSE), the lock
// just closed is refused removal for a moment: the turn still ends leaving none.
TEST(TurnLock, EndsLeavingNoLockOnAShareThatHoldsItOpenAMomentLonger) {
  const std::unique_ptr<TempFolder> folder = FolderWithoutFlock("no-flock,busy-after-close");
  if (!folder) return;
  const platform::Folder open = platform::Folder::Open(folder->Path());
  {
    const platform::FolderTurn turn(open);
    ASSERT_EQ(turn.Now(), State::Taken);
  }
  EXPECT_TRUE(Empty(*folder)) << "the lock was left";
}

// While the turn lasts its lock is rewritten, so that a long pass never looks left: a lock made
// to look ten minutes old is young again within the rewrite's interval.
TEST(TurnLock, IsRewrittenWhileTheTurnLasts) {
  const std::unique_ptr<TempFolder> folder = FolderWithoutFlock();
  if (!folder) return;
  const platform::Folder open = platform::Folder::Open(folder->Path());
  const platform::FolderTurn turn(open);
  ASSERT_EQ(turn.Now(), State::Taken);
  const std::string text = ReadFile(LockOf(*folder));
  AgeBy(LockOf(*folder), 11 * 60);
  // Three times the interval, within the test's time limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  struct stat status {};
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(stat(LockOf(*folder).c_str(), &status), 0);
  } while (time(nullptr) - status.st_mtime > 60 && std::chrono::steady_clock::now() < deadline);
  EXPECT_LE(time(nullptr) - status.st_mtime, 60) << "the lock was not rewritten";
  EXPECT_EQ(ReadFile(LockOf(*folder)), text);
}

}  // namespace
