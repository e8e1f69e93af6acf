// One reserve folder on a share that two machines mount: runs of each take turns through the
// lock file in it, since flock stays on the machine that takes it, and neither removes what the
// other has under way. The other machine is a run with a host name of its own (a UTS namespace)
// through a second sshfs mount of the server's folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "network_shares.h"
#include "private_mounts.h"
#include "reserve_process.h"

namespace {

using testing_support::EntriesOf;
using testing_support::Isolation;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::SftpShare;
using testing_support::TempFolder;
using testing_support::WriteFile;

// zarvok-reserve on a machine called host, its output and errors to log.
testing_support::StartedProcess RunOn(const std::string& host, const std::string& source,
                                      const std::string& reserve, const std::string& output) {
  return testing_support::StartProgram(
      {"unshare", "--uts", "sh", "-c", "hostname \"$0\" && exec \"$@\"", host,
       ZARVOK_RESERVE_PROGRAM, source, reserve, "pas"},
      output + "/log", {"XDG_CACHE_HOME=" + output + "/cache"});
}

// Round after round, both machines start a run at once over a few hundred files: every run
// succeeds, and the reserve ends equal to the source with no temporary or lock left.
TEST(SharedReserve, TwoMachinesRunWithoutFailures) {
  const char* scratch = testing_support::ScratchInPrivateMounts(Isolation::MountsAndNetwork);
  if (scratch == nullptr) return;
  SftpShare share(scratch);
  if (share.SkipReason()) GTEST_SKIP() << *share.SkipReason();
  if (testing::Test::HasFailure()) return;
  const std::string firstMount = share.Mounted();
  const std::string secondMount = share.MountAgain();
  const TempFolder local;
  const std::string source = local / "source";
  MakeFolder(source);
  constexpr int Files = 300;
  constexpr int Rounds = 8;
  MakeFolder(share.ServerFolder() + "/reserve");
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Other bytes each round, so that every run copies.
    for (int i = 0; i < Files; ++i) {
      WriteFile(
          source + "/f" + std::to_string(i) + ".pas",
          "round " + std::to_string(round) + " file " + std::to_string(i) + std::string(4096, 'x'));
    }
    const TempFolder first;
    const TempFolder second;
    const testing_support::StartedProcess one =
        RunOn("machine-one", source, firstMount + "/reserve", first.Path());
    const testing_support::StartedProcess two =
        RunOn("machine-two", source, secondMount + "/reserve", second.Path());
    const int oneStatus = one.Wait();
    const int twoStatus = two.Wait();
    EXPECT_TRUE(WIFEXITED(oneStatus) && WEXITSTATUS(oneStatus) == 0) << ReadFile(first / "log");
    EXPECT_TRUE(WIFEXITED(twoStatus) && WEXITSTATUS(twoStatus) == 0) << ReadFile(second / "log");
    if (testing::Test::HasFailure()) return;
  }
  share.Settle();
  const std::string onServer = share.ServerFolder() + "/reserve";
  EXPECT_EQ(EntriesOf(onServer), EntriesOf(source)) << "temporaries or a lock left over";
  for (const std::string& name : EntriesOf(source)) {
    EXPECT_EQ(ReadFile(onServer + "/" + name), ReadFile(source + "/" + name)) << name;
  }
}

}  // namespace
