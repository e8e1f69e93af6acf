// zarvok-reserve within the limits of the system: few open files, a reserve nearly full, a
// filesystem without permissions.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fault_rerun.h"
#include "private_mounts.h"
#include "reserve_process.h"
#include "run_watch.h"

namespace {

using reserve_tool_testing::Finished;
using reserve_tool_testing::Lines;
using reserve_tool_testing::RunReserve;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempFolder;
using testing_support::WriteFile;

// What --verbose tells of the copies, sorted.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> Copied(const std::string& source, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    lines.push_back("copied\t" + source + "/f" + std::to_string(1000 + i) + ".pas");
  }
  return lines;
}

class OpenFileLimit : public testing::TestWithParam<rlim_t> {};

// Each copy waiting to be made durable holds a file open: the run fits its batches under the
// limit, however many files it copies.
TEST_P(OpenFileLimit, CopiesEveryFileUnderTheLimit) {
  const TempFolder root;
  const std::string source = root / "source";
  MakeFolder(source);
  constexpr int Files = 200;
  for (int i = 0; i < Files; ++i) {
    WriteFile(source + "/f" + std::to_string(1000 + i) + ".pas", "content " + std::to_string(i));
  }
  // The run inherits the limit, as from `ulimit -n` in its shell.
  rlimit usual{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &usual), 0);
  rlimit lowered = usual;
  lowered.rlim_cur = GetParam();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const Finished run = RunReserve({"--verbose", source, root / "reserve", "pas"}, root);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Sorted(Lines(run.out)), Copied(source, Files));
}

INSTANTIATE_TEST_SUITE_P(Limits, OpenFileLimit, testing::Values(20, 40, 100));

// A replacing pass on a reserve with room for a few new copies beside the old ones: once the
// waiting copies are installed, the old ones they replace make room for the next.
TEST(NearlyFullReserve, ReplacesEveryCopyInOnePass) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  const char* scratch = testing_support::ScratchInPrivateMounts();
  if (scratch == nullptr) return;
  const std::string image = std::string(scratch) + "/reserve.img";
  const std::string mounted = std::string(scratch) + "/mounted";
  MakeFolder(mounted);
  ASSERT_EQ(RunProgram({"truncate", "-s", "32M", image}), 0);
  ASSERT_EQ(RunProgram({"sh", "-c", "mkfs.ext4 -q -F -m 0 " + image + " >/dev/null 2>&1"}), 0);
  ASSERT_EQ(RunProgram({"mount", "-o", "loop", image, mounted}), 0);
  const std::string reserve = mounted + "/reserve";
  const std::string source = std::string(scratch) + "/source";
  MakeFolder(reserve);
  MakeFolder(source);
  constexpr int Files = 12;
  constexpr std::size_t Size = std::size_t{1} << 20;
  for (int i = 0; i < Files; ++i) {
    const std::string name = "/f" + std::to_string(1000 + i) + ".pas";
    WriteFile(reserve + name, std::string(Size, 'o'));
    WriteFile(source + name, std::string(Size, 'n'));
  }
  ASSERT_EQ(RunProgram({"sync"}), 0);
  struct statvfs space {};
  ASSERT_EQ(statvfs(reserve.c_str(), &space), 0);
  const std::size_t free = space.f_bavail * space.f_frsize;
  const std::size_t room = 3 * Size + Size / 2;
  ASSERT_GT(free, room);
  WriteFile(mounted + "/filler", std::string(free - room, 'f'));
  ASSERT_EQ(RunProgram({"sync"}), 0);

  const TempFolder outputs;
  const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, outputs);
  RunProgram({"umount", mounted});  // which gives its loop device back

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Sorted(Lines(run.out)), Copied(source, Files));
}

// A filesystem without permissions or owners (fusefat answers ENOSYS) takes the copies, which
// stay as private as they were begun, whatever the source allows.
TEST(ReserveWithoutPermissions, CopiesStayOwnerOnly) {
  const TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  MakeFolder(source);
  MakeFolder(reserve);
  const std::vector<mode_t> modes{0644, 0666, 0755, 0600, 0700};
  for (const mode_t mode : modes) {
    const std::string path = source + "/m" + std::to_string(mode) + ".pas";
    WriteFile(path, "content");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  const Finished run = RunReserve({source, reserve, "pas"}, root,
                                  {testing_support::FaultEnvironment("no-chmod", reserve), ""});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const mode_t mode : modes) {
    SCOPED_TRACE(mode);
    struct stat copy {};
    ASSERT_EQ(stat((reserve + "/m" + std::to_string(mode) + ".pas").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, 0600U);
  }
}

}  // namespace
