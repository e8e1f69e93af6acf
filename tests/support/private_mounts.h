#pragma once

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "rerun.h"
#include "temp_folder.h"

namespace testing_support {

// Tests that mount (a small tmpfs that runs full, a filesystem without ACLs) do it in a mount
// namespace of their own, so that nothing stays mounted after them, even when they fail.
inline constexpr char PrivateScratchVariable[] = "ZARVOK_TEST_PRIVATE_SCRATCH";

// What a re-run of a test has of its own besides its mounts.
enum class Isolation {
  Mounts,
  // Also a network with only a loopback, on which servers take their usual ports without
  // meeting those of other tests, and processes of its own, so that every server and FUSE
  // driver the test started ends with it, even when it crashes.
  MountsAndNetwork,
};

// Brings the loopback of a fresh network namespace up, as `ip link set lo up` does.
inline bool LoopbackUp() {
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(probe, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(probe, SIOCSIFFLAGS, &request) == 0;
  close(probe);
  return up;
}

// Runs the current test again in a child process that has a mount namespace of its own, in
// which it may mount, and gives it a fresh scratch folder; skips where this machine allows no
// such namespace. Root keeps its own user namespace, so that the files' owners stay what they
// are. In the test as first run this returns nullptr once the re-run is over, and the caller
// returns at once; in the re-run it returns the scratch folder to mount in.
//
//   const char* scratch = ScratchInPrivateMounts();
//   if (scratch == nullptr) return;
inline const char* ScratchInPrivateMounts(Isolation isolation = Isolation::Mounts) {
  if (const char* scratch = std::getenv(PrivateScratchVariable)) {
    if (isolation == Isolation::MountsAndNetwork && !LoopbackUp()) {
      ADD_FAILURE() << "cannot bring the loopback up: " << std::strerror(errno);
      return nullptr;
    }
    return scratch;
  }
  const TempFolder folder;
  const bool network = isolation == Isolation::MountsAndNetwork;
  std::vector<std::vector<std::string>> isolations;
  if (geteuid() == 0) isolations.push_back({"unshare", "-m"});
  isolations.push_back({"unshare", "-rm"});
  for (std::vector<std::string>& flags : isolations) {
    if (network) flags.insert(flags.end(), {"-n", "-p", "-f", "--mount-proc"});
  }
  for (const std::vector<std::string>& isolated : isolations) {
    std::vector<std::string> probe = isolated;
    probe.emplace_back("true");
    if (RunProgram(probe) != 0) continue;
    EXPECT_EQ(setenv(PrivateScratchVariable, folder.Path().c_str(), 1), 0);
    std::vector<std::string> command = isolated;
    for (std::string& argument : CurrentTestCommand()) command.push_back(std::move(argument));
    EXPECT_EQ(RunProgram(command), 0);
    unsetenv(PrivateScratchVariable);
    return nullptr;
  }
  // GTEST_SKIP() returns void; this marks the test skipped the same way and lets the caller return.
  GTEST_MESSAGE_(network
                     ? "this machine allows no private mount, network and process namespaces"
                     : "this machine allows no private mount namespace (unshare -rm, unshare -m)",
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
