#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fault_rerun.h"
#include "reserve_process.h"
#include "run_watch.h"
#include "temp_folder.h"

namespace {

using reserve_tool_testing::EndedBy;
using reserve_tool_testing::NamesIn;
using reserve_tool_testing::WaitForFileOpenIn;
using reserve_tool_testing::WriteBigFile;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// A run stopped by cron's timeout or by systemd, while it replaces a big copy.
TEST(StoppedCopy, TerminatedRunLeavesThePreviousCopyAndNothingElse) {
  const TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  MakeFolder(source);
  MakeFolder(reserve);
  WriteBigFile(source + "/a.pas", std::size_t{256} << 20);
  WriteFile(reserve + "/a.pas", "previous copy");
  const reserve_tool_testing::ReserveProcess process({source, reserve, "pas"}, root.Path());

  const bool caughtCopying = WaitForFileOpenIn(process.Pid(), reserve);
  process.Signal(SIGTERM);
  process.Wait();

  ASSERT_TRUE(caughtCopying) << "the run ended before its copy could be stopped";
  EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "previous copy");
}

// A stop during a later pass of --every ends the run at once, as during the first: the waits
// between passes catch stop signals, and a pass must not inherit that.
TEST(StoppedCopy, TerminatedSecondPassOfEveryEndsAtOnceAndLeavesTheFirstCopy) {
  using reserve_tool_testing::ReserveProcess;
  const TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  MakeFolder(source);
  WriteBigFile(source + "/a.pas", std::size_t{256} << 20);
  const ReserveProcess process({"--verbose", "--every", "60", source, reserve, "pas"}, root.Path(),
                               {{"ZARVOK_RESERVE_TEST_INTERVAL_MS=100"}, ""});
  for (int tries = 0; tries < 6000 && process.Out().empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(process.Out(), "copied\t" + source + "/a.pas\n");
  // A new modification time makes every later pass copy the file again.
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, (source + "/a.pas").c_str(), times, 0), 0);

  const bool caughtCopying = WaitForFileOpenIn(process.Pid(), reserve);
  process.Signal(SIGTERM);
  const int status = process.EndWithin(std::chrono::seconds(10));

  ASSERT_TRUE(caughtCopying) << "no later pass was caught copying";
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << "status " << status;
  EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
  EXPECT_EQ(std::filesystem::file_size(reserve + "/a.pas"), std::size_t{256} << 20);
}

// Between a copy's taking a temporary name and its rename over the old copy, a stop waits: the
// copy is put in place, and no temporary is left for an hour.
TEST(StoppedCopy, AStopWhileTheCopyHasItsTemporaryNameActsOnceTheCopyIsInPlace) {
  const TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  MakeFolder(source);
  MakeFolder(reserve);
  WriteFile(source + "/a.pas", "new copy");
  WriteFile(reserve + "/a.pas", "previous copy");
  const int unnamed = open(reserve.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) GTEST_SKIP() << "the temporary folder's filesystem has no unnamed files";
  close(unnamed);

  const reserve_tool_testing::ReserveProcess process(
      {source, reserve, "pas"}, root.Path(),
      {testing_support::FaultEnvironment("stop-at-temporary", reserve), ""});
  const int status = process.EndWithin(std::chrono::seconds(60));

  EXPECT_TRUE(EndedBy(status, SIGTERM)) << "status " << status;
  EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "new copy");
}

std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> names = NamesIn(folder);
  std::erase_if(names, [](const std::string& name) { return !name.starts_with(".zarvok-tmp-"); });
  return names;
}

struct Stop {
  const char* name;
  int signal;
  bool removesTemporaries;  // a kill cannot
};

class StopWithNamedTemporaries : public testing::TestWithParam<Stop> {};

// Where the reserve has no unnamed files, copies under way have names of ours: a stop removes
// them before the run ends, and the next run removes what a kill left, however young. Where
// flock is refused, the turn's lock file goes the same way, and a killed run's is taken over.
TEST_P(StopWithNamedTemporaries, LeavesNoTemporaryBeyondTheNextRun) {
  const TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  MakeFolder(source);
  MakeFolder(reserve);
  for (int i = 0; i < 8; ++i) {
    WriteBigFile(source + "/f" + std::to_string(i) + ".pas", std::size_t{4} << 20);
  }
  WriteFile(reserve + "/f0.pas", "previous copy");
  const reserve_tool_testing::ReserveProcess stopped(
      {source, reserve, "pas"}, root.Path(),
      {testing_support::FaultEnvironment("no-unnamed,no-flock", reserve), ""});
  const bool caughtCopying = WaitForFileOpenIn(stopped.Pid(), reserve);
  stopped.Signal(GetParam().signal);
  const int status = stopped.EndWithin(std::chrono::seconds(10));
  ASSERT_TRUE(caughtCopying) << "the run ended before it could be stopped";
  EXPECT_TRUE(EndedBy(status, GetParam().signal)) << "status " << status;
  if (GetParam().removesTemporaries) {
    EXPECT_EQ(TemporariesIn(reserve), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(reserve + "/.zarvok-lock"));
  }
  const std::string f0 = ReadFile(reserve + "/f0.pas");
  EXPECT_TRUE(f0 == "previous copy" || f0 == ReadFile(source + "/f0.pas"));

  const reserve_tool_testing::Finished next = reserve_tool_testing::RunReserve(
      {source, reserve, "pas"}, root,
      {testing_support::FaultEnvironment("no-unnamed,no-flock", reserve), ""});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(TemporariesIn(reserve), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(reserve + "/.zarvok-lock"));
  EXPECT_EQ(ReadFile(reserve + "/f0.pas"), ReadFile(source + "/f0.pas"));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopWithNamedTemporaries,
                         testing::Values(Stop{"SIGTERM", SIGTERM, true},
                                         Stop{"SIGINT", SIGINT, true}, Stop{"SIGHUP", SIGHUP, true},
                                         Stop{"SIGKILL", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
