// One reserve folder on a share that two machines mount: runs of each take turns through the
// lock file in it, since flock stays on the machine that takes it, and neither removes what the
// other has under way. The other machine is a run with a host name of its own (a UTS namespace)
// through a second sshfs mount of the server's folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "network_shares.h"
#include "reserve_process.h"

namespace {

using testing_support::MakeFolder;
using testing_support::SftpShare;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Round after round, both machines start a run at once over a few hundred files: every run
// succeeds, and the reserve ends equal to the source with no temporary or lock left.
TEST(SharedReserve, TwoMachinesRunWithoutFailures) {
  const std::unique_ptr<SftpShare> share = testing_support::SftpServed();
  if (share == nullptr) return;
  const std::string firstMount = share->Mounted();
  const std::string secondMount = share->MountAgain();
  const TempFolder local;
  const std::string source = local / "source";
  MakeFolder(source);
  constexpr int Files = 300;
  constexpr int Rounds = 8;
  MakeFolder(share->ServerFolder() + "/reserve");
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Other bytes each round, so that every run copies.
    for (int i = 0; i < Files; ++i) {
      WriteFile(
          source + "/f" + std::to_string(i) + ".pas",
          "round " + std::to_string(round) + " file " + std::to_string(i) + std::string(4096, 'x'));
    }
    const TempFolder machines[2];
    const std::string reserves[2] = {firstMount + "/reserve", secondMount + "/reserve"};
    std::vector<std::unique_ptr<reserve_tool_testing::ReserveProcess>> runs;
    for (int machine = 0; machine < 2; ++machine) {
      runs.push_back(std::make_unique<reserve_tool_testing::ReserveProcess>(
          std::vector<std::string>{source, reserves[machine], "pas"}, machines[machine].Path(),
          reserve_tool_testing::Start{
              .launcher = testing_support::AsMachine("machine-" + std::to_string(machine))}));
    }
    for (const auto& run : runs) EXPECT_EQ(run->Wait(), 0) << run->Err().substr(0, 2000);
    if (testing::Test::HasFailure()) return;
  }
  share->Settle();
  // No temporary or lock is left either.
  testing_support::ExpectReserveEqualsSource(source, share->ServerFolder() + "/reserve");
}

}  // namespace
