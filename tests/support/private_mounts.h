#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "rerun.h"
#include "temp_folder.h"

namespace testing_support {

// Tests that mount (a small tmpfs that runs full, a filesystem without ACLs) do it in a mount
// namespace of their own, so that nothing stays mounted after them, even when they fail.
inline constexpr char PrivateScratchVariable[] = "ZARVOK_TEST_PRIVATE_SCRATCH";

// Runs the current test again in a child process that has a mount namespace of its own, in
// which it may mount, and gives it a fresh scratch folder; skips where this machine allows no
// such namespace. Root keeps its own user namespace, so that the files' owners stay what they
// are. In the test as first run this returns nullptr once the re-run is over, and the caller
// returns at once; in the re-run it returns the scratch folder to mount in.
//
//   const char* scratch = ScratchInPrivateMounts();
//   if (scratch == nullptr) return;
inline const char* ScratchInPrivateMounts() {
  if (const char* scratch = std::getenv(PrivateScratchVariable)) return scratch;
  const TempFolder folder;
  const std::vector<const char*> isolations =
      geteuid() == 0 ? std::vector{"-m", "-rm"} : std::vector{"-rm"};
  for (const char* isolation : isolations) {
    if (RunProgram({"unshare", isolation, "true"}) != 0) continue;
    EXPECT_EQ(setenv(PrivateScratchVariable, folder.Path().c_str(), 1), 0);
    std::vector<std::string> command{"unshare", isolation};
    for (std::string& argument : CurrentTestCommand()) command.push_back(std::move(argument));
    EXPECT_EQ(RunProgram(command), 0);
    unsetenv(PrivateScratchVariable);
    return nullptr;
  }
  // GTEST_SKIP() returns void; this marks the test skipped the same way and lets the caller return.
  GTEST_MESSAGE_("this machine allows no private mount namespace (unshare -rm, unshare -m)",
                 ::testing::TestPartResult::kSkip);
  return nullptr;
}

// The mkfs of ext4, or "" where it is missing.
inline std::string MakeExt4Program() {
  for (const char* path : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Unmounts a folder when it goes, whatever the test did; the loop device of a loop mount goes
// with it.
class MountGuard {
 public:
  explicit MountGuard(std::string folder) : folder_(std::move(folder)) {}
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;
  ~MountGuard() { umount2(folder_.c_str(), MNT_DETACH); }

 private:
  std::string folder_;
};

}  // namespace testing_support
