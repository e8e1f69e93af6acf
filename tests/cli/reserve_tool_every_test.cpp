#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/reserving/copy_cache.h"
#include "core/reserving/reserving.h"
#include "platform/clock.h"
#include "reserve_process.h"

namespace {

using namespace reserve_tool_testing;

// Polls for path, which a pass of a running program is to create.
bool AppearsSoon(const std::string& path) {
  for (int tries = 0; tries < 600; ++tries) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A test that fails, or returns early, with a run of --every still going leaves nothing behind:
// its launcher ends and reaps it, also where SIGTERM is ignored or the run was left stopped.
struct LeftRun {
  const char* name;
  std::vector<int> ignoredSignals;
  bool stopped;
};

class ReserveToolLeftRun : public ReserveTool, public testing::WithParamInterface<LeftRun> {};

TEST_P(ReserveToolLeftRun, IsEndedWithTheTest) {
  WriteFile(source + "/a.pas", "a");
  pid_t pid = 0;
  {
    const ReserveProcess process({"--every", "60", source, reserve, "pas"}, root.Path(),
                                 {{}, "", GetParam().ignoredSignals});
    pid = process.Pid();
    ASSERT_TRUE(AppearsSoon(reserve + "/a.pas"));
    if (GetParam().stopped) process.Signal(SIGSTOP);
  }
  errno = 0;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the run was not reaped";
  EXPECT_EQ(errno, ECHILD);
}

INSTANTIATE_TEST_SUITE_P(Launcher, ReserveToolLeftRun,
                         testing::Values(LeftRun{"Waiting", {}, false},
                                         LeftRun{"IgnoringTerminate", {SIGTERM}, false},
                                         LeftRun{"Stopped", {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class ReserveToolEvery : public ReserveTool, public testing::WithParamInterface<int> {};

TEST_P(ReserveToolEvery, RunsUntilAStopSignalAndEndsCleanly) {
  WriteFile(source + "/a.pas", "a");
  const ReserveProcess process({"--verbose", "--every", "60", source, reserve, "pas"}, root.Path());
  ASSERT_TRUE(AppearsSoon(reserve + "/a.pas"));
  // The first pass is done once its line is out; the program then waits for the next one.
  for (int tries = 0; tries < 600 && process.Out().empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  process.Signal(GetParam());

  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(process.Out(), "copied\t" + source + "/a.pas\n");
  EXPECT_EQ(process.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ReserveToolEvery, testing::Values(SIGINT, SIGTERM, SIGHUP));

std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// A signal ignored when the run starts stays ignored, as nohup (SIGHUP) and a shell starting a job
// in the background (SIGINT) want: the run goes on through it, and another stop signal ends it.
struct IgnoredSignal {
  const char* name;
  int ignored;
  int stop;
};

class ReserveToolIgnoring : public ReserveTool,
                            public testing::WithParamInterface<IgnoredSignal> {};

TEST_P(ReserveToolIgnoring, GoesOnThroughASignalIgnoredAtStart) {
  WriteFile(source + "/a.pas", "a");
  const ReserveProcess process({"--verbose", "--every", "60", source, reserve, "pas"}, root.Path(),
                               {{"ZARVOK_RESERVE_TEST_INTERVAL_MS=200"}, "", {GetParam().ignored}});
  // stdout is written out at the end of each pass, so a pass seen is a pass done.
  const auto passes = [&] { return Occurrences(process.Out(), "/a.pas\n"); };
  for (int tries = 0; tries < 600 && passes() == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(passes(), 0u);

  process.Signal(GetParam().ignored);
  const std::size_t passesBefore = passes();
  for (int tries = 0; tries < 600 && passes() < passesBefore + 2; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool wentOn = passes() >= passesBefore + 2;
  process.Signal(GetParam().stop);

  EXPECT_TRUE(wentOn) << process.Out();
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(process.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ReserveToolIgnoring,
    testing::Values(IgnoredSignal{"HangUpUnderNohup", SIGHUP, SIGTERM},
                    IgnoredSignal{"InterruptInABackgroundJob", SIGINT, SIGTERM},
                    IgnoredSignal{"Terminate", SIGTERM, SIGINT}),
    [](const testing::TestParamInfo<IgnoredSignal>& info) { return info.param.name; });

// A failure in the first pass is not forgotten when a later pass goes well.
TEST_F(ReserveTool, EveryExitsWithTheWorstStatusOfAllPasses) {
  WriteFile(source + "/a.pas", "a");
  const std::string dangling = source + "/z.dpr";
  ASSERT_EQ(symlink("gone", dangling.c_str()), 0);
  const ReserveProcess process({"--verbose", "--every", "60", source, reserve, "pas;dpr"},
                               root.Path(), {{"ZARVOK_RESERVE_TEST_INTERVAL_MS=300"}, ""});
  const auto passesWithoutFailure = [&] {
    const std::string out = process.Out();
    return Occurrences(out, "/a.pas\n") - Occurrences(out, "failed\t");
  };
  for (int tries = 0; tries < 600 && Occurrences(process.Out(), "failed\t") == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(std::filesystem::remove(dangling), true);
  // stdout is written out at the end of each pass, so a pass seen is a pass done.
  for (int tries = 0; tries < 600 && passesWithoutFailure() == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(passesWithoutFailure(), 0u) << process.Out();

  process.Signal(SIGTERM);

  EXPECT_EQ(process.Wait(), 1);
}

// Makes the cache file that a run of zarvok-reserve on source and reserve would have left, from
// a pass whose clock is a minute ahead, so that the copies are old enough to trust.
void LeaveCacheOfAnEarlierRun(const ReserveTool& test) {
  const std::int64_t minuteAhead = platform::NowNanoseconds() + std::int64_t{60} * 1'000'000'000;
  reserving::Reserver earlier([minuteAhead] { return minuteAhead; });
  reserving::FileList fileList;
  earlier.RunPass(test.source, test.reserve, "pas", fileList);
  reserving::SaveCopyCache(
      reserving::CopyCacheFile(test.root / "cache/zarvok", test.source, test.reserve),
      earlier.Known());
}

TEST_F(ReserveTool, SkipsWhatTheCacheProvesUnchangedAndKeepsTheCache) {
  WriteFile(source + "/a.pas", "a");
  WriteFile(source + "/b.pas", "b");
  LeaveCacheOfAnEarlierRun(*this);
  std::filesystem::remove(reserve + "/b.pas");

  const Finished first = RunReserve({"--verbose", source, reserve, "pas"}, root);
  const Finished second = RunReserve({"--verbose", source, reserve, "pas"}, root);

  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.out.find("unchanged\t" + source + "/a.pas\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("copied\t" + source + "/b.pas\n"), std::string::npos) << first.out;
  EXPECT_NE(second.out.find("unchanged\t" + source + "/a.pas\n"), std::string::npos)
      << "the first run did not keep the cache: " << second.out;
  EXPECT_EQ(ReadFile(reserve + "/b.pas"), "b");
}

// A cache that cannot be written costs time, never the result.
TEST_F(ReserveTool, RunsAsUsualWhenTheCacheCannotBeWritten) {
  WriteFile(source + "/a.pas", "a");
  WriteFile(root / "file", "");
  for (int run = 0; run < 2; ++run) {
    const Finished finished = RunReserve({"--verbose", source, reserve, "pas"}, root,
                                         {{"XDG_CACHE_HOME=" + (root / "file")}, ""});
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.out, "copied\t" + source + "/a.pas\n");
    EXPECT_EQ(finished.err, "");
  }
}

}  // namespace
