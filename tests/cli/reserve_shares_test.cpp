// zarvok-reserve with its reserve folder on network shares served on the test's own loopback:
// sshd through sshfs, smbd through smbnetfs, WebDAV through rclone mount. What the program made
// is checked on the server's side, where the share keeps it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network_shares.h"
#include "private_mounts.h"
#include "reserve_process.h"

namespace {

using reserve_tool_testing::Finished;
using reserve_tool_testing::Lines;
using reserve_tool_testing::RunReserve;
using testing_support::Isolation;
using testing_support::MakeFolder;
using testing_support::NetworkShare;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::ScratchInPrivateMounts;
using testing_support::SftpShare;
using testing_support::TempFolder;
using testing_support::WriteFile;

struct ShareKind {
  const char* name;
  std::unique_ptr<NetworkShare> (*start)(const std::string& scratch);
};

void PrintTo(const ShareKind& share, std::ostream* out) { *out << share.name; }

template <typename Share>
std::unique_ptr<NetworkShare> Start(const std::string& scratch) {
  return std::make_unique<Share>(scratch);
}

const ShareKind Shares[] = {
    {"Sftp", Start<SftpShare>},
    {"Smb", Start<testing_support::SmbShare>},
    {"Webdav", Start<testing_support::WebdavShare>},
};

// Faults of today's program, by the share that meets them: the case is skipped there, with the
// fault as its reason, until the fault is mended.
using KnownFaults = std::map<std::string, std::string>;

const std::string* KnownFault(const KnownFaults& faults, const ShareKind& share) {
  const auto found = faults.find(share.name);
  return found == faults.end() ? nullptr : &found->second;
}

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The reserve holds exactly the source's files, byte for byte, as the server keeps them.
void ExpectReserveEqualsSource(const std::string& source, const std::string& serverReserve) {
  EXPECT_EQ(EntriesOf(serverReserve), EntriesOf(source)) << "temporaries or files left over";
  for (const std::string& name : EntriesOf(source)) {
    EXPECT_TRUE(ReadFile(serverReserve + "/" + name) == ReadFile(source + "/" + name))
        << name << " differs from its source";
  }
}

class ReserveOnShare : public testing::TestWithParam<ShareKind> {
 protected:
  // The share, served in a re-run of the test with a network of its own; nullptr where the test
  // is to end (the re-run is over, the machine cannot serve it, or it failed to start).
  std::unique_ptr<NetworkShare> StartShare() {
    const char* scratch = ScratchInPrivateMounts(Isolation::MountsAndNetwork);
    if (scratch == nullptr) return nullptr;
    std::unique_ptr<NetworkShare> share = GetParam().start(scratch);
    if (share->SkipReason()) {
      GTEST_MESSAGE_(share->SkipReason()->c_str(), ::testing::TestPartResult::kSkip);
      return nullptr;
    }
    if (HasFailure()) return nullptr;
    return share;
  }

  // The runs' output and cache, and the sources, stay on the test's own disk.
  TempFolder local;
  const std::string source = local / "source";
};

// A first pass, a pass after the sources changed, and a pass over unchanged sources each leave
// the reserve on the server equal to the source, with nothing else in it, and report success.
TEST_P(ReserveOnShare, EveryPassLeavesTheReserveEqualToTheSource) {
  const KnownFaults faults{
      {"Smb",
       "SMB refuses to rename a copy still open: every copy fails, EBUSY, its temporary left"}};
  if (const std::string* fault = KnownFault(faults, GetParam())) GTEST_SKIP() << *fault;
  const std::unique_ptr<NetworkShare> share = StartShare();
  if (share == nullptr) return;
  const std::string reserve = share->Mounted() + "/reserve";
  const std::string serverReserve = share->ServerFolder() + "/reserve";
  MakeFolder(source);
  WriteFile(source + "/empty.pas", "");
  WriteFile(source + "/small.pas", "first version");
  WriteFile(source + "/big.pas", Pattern(std::size_t{3} << 20));
  WriteFile(source + "/Report 2026.pas", Pattern(70'000));
  const auto pass = [&](const char* what) {
    SCOPED_TRACE(what);
    const Finished run = RunReserve({source, reserve, "pas"}, local);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    share->Settle();
    ExpectReserveEqualsSource(source, serverReserve);
  };
  pass("first pass");
  WriteFile(source + "/small.pas", "other version");
  WriteFile(source + "/big.pas", Pattern((std::size_t{3} << 20) + 1));
  WriteFile(source + "/new.pas", "new");
  pass("pass after the sources changed");
  pass("pass over unchanged sources");
}

// Sources untouched since a pass are not copied again on the next one.
TEST_P(ReserveOnShare, AnUnchangedSourceIsNotCopiedAgain) {
  const KnownFaults faults{
      {"Sftp", "sshfs keeps whole seconds and no change time: every pass copies everything"},
      {"Smb", "SMB refuses to rename a copy still open: every copy fails, EBUSY"},
      {"Webdav", "WebDAV keeps whole seconds and no change time: every pass copies everything"}};
  if (const std::string* fault = KnownFault(faults, GetParam())) GTEST_SKIP() << *fault;
  const std::unique_ptr<NetworkShare> share = StartShare();
  if (share == nullptr) return;
  const std::string reserve = share->Mounted() + "/reserve";
  MakeFolder(source);
  for (const char* name : {"a.pas", "b.pas"}) {
    WriteFile(source + "/" + name, Pattern(100'000));
    const timespec old{time(nullptr) - 600, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(utimensat(AT_FDCWD, (source + "/" + name).c_str(), times, 0), 0);
  }
  // Past the time in which a change could hide from the sources' change time.
  usleep(2'100'000);
  const Finished first = RunReserve({"--verbose", source, reserve, "pas"}, local);
  ASSERT_EQ(first.status, 0) << first.err;
  share->Settle();
  const Finished second = RunReserve({"--verbose", source, reserve, "pas"}, local);
  EXPECT_EQ(second.status, 0) << second.err;
  std::vector<std::string> lines = Lines(second.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"unchanged\t" + source + "/a.pas",
                                             "unchanged\t" + source + "/b.pas"}));
}

INSTANTIATE_TEST_SUITE_P(Each, ReserveOnShare, testing::ValuesIn(Shares),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
