// Runs on one reserve folder at once: two cron jobs, or the window and a timer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/reserving/reserving.h"
#include "fault_rerun.h"
#include "platform/folder.h"
#include "platform/folder_turn.h"
#include "platform/temporary_names.h"
#include "reserve_process.h"
#include "run_watch.h"
#include "temp_folder.h"

namespace {

using reserve_tool_testing::NamesIn;
using reserve_tool_testing::ReserveProcess;
using reserve_tool_testing::WaitForText;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// A source and a reserve folder, both there before the runs.
class OverlappingRuns : public reserve_tool_testing::ReserveTool {
 protected:
  OverlappingRuns() { MakeFolder(reserve); }
};

std::optional<std::string> TemporaryIn(const std::string& folder) {
  for (const std::string& name : NamesIn(folder)) {
    if (name.starts_with(".zarvok-tmp-")) return name;
  }
  return std::nullopt;
}

// First runs at once (two cron jobs of one minute, a timer and the window) race to make the
// missing reserve folder: the one that loses finds it made, and none fails for it.
TEST(FirstRunsAtOnce, AllFindTheReserveFolderMade) {
  const TempFolder root;
  const std::string source = root / "source";
  MakeFolder(source);
  WriteFile(source + "/a.pas", "content");
  constexpr int Rounds = 40;
  constexpr int RunsAtOnce = 4;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string reserve = root / ("reserve" + std::to_string(round));
    std::vector<TempFolder> outputs(RunsAtOnce);
    std::vector<std::unique_ptr<ReserveProcess>> runs;
    for (const TempFolder& output : outputs) {
      runs.push_back(std::make_unique<ReserveProcess>(
          std::vector<std::string>{source, reserve, "pas"}, output.Path()));
    }
    for (const auto& run : runs) EXPECT_EQ(run->Wait(), 0) << run->Err();
    EXPECT_EQ(ReadFile(reserve + "/a.pas"), "content");
  }
}

// The second run waits for the first, says so once, and neither removes what the other has
// under way; the first's temporaries, named as on a USB stick, are young by their own time
// although their sources are old.
TEST_F(OverlappingRuns, TakeTurnsWithoutHarmingEachOther) {
  const timespec old{time(nullptr) - 10 * 24 * 3600, 0};
  const timespec times[2] = {old, old};
  for (int i = 0; i < 20; ++i) {
    const std::string path = source + "/f" + std::to_string(i) + ".pas";
    WriteFile(path, "content " + std::to_string(i));
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // One copy that takes a while, so that the first run is caught copying.
  reserve_tool_testing::WriteBigFile(source + "/big.pas", std::size_t{64} << 20);
  ASSERT_EQ(utimensat(AT_FDCWD, (source + "/big.pas").c_str(), times, 0), 0);
  const TempFolder firstOutput;
  const TempFolder secondOutput;
  const std::vector<std::string> namedTemporaries =
      testing_support::FaultEnvironment("no-unnamed", reserve);
  const ReserveProcess first({"--verbose", source, reserve, "pas"}, firstOutput.Path(),
                             {namedTemporaries, ""});
  const bool caughtCopying = reserve_tool_testing::WaitForFileOpenIn(first.Pid(), reserve);
  first.Signal(SIGSTOP);
  const std::optional<std::string> temporary = TemporaryIn(reserve);
  struct stat status {};
  const bool seen = temporary && stat((reserve + "/" + *temporary).c_str(), &status) == 0;

  const ReserveProcess second({"--verbose", source, reserve, "pas"}, secondOutput.Path(),
                              {namedTemporaries, ""});
  const std::string waiting =
      "zarvok-reserve: waiting for another run to finish with the reserve folder " + reserve + "\n";
  const bool waited = WaitForText(second, waiting);
  const bool keptWhileWaiting = temporary && TemporaryIn(reserve) == temporary;
  first.Signal(SIGCONT);
  const int firstStatus = first.Wait();
  const int secondStatus = second.Wait();

  ASSERT_TRUE(caughtCopying) << "the first run ended before it could be caught copying";
  ASSERT_TRUE(seen) << "no temporary of the first run was seen";
  EXPECT_LT(time(nullptr) - status.st_mtime, 600) << "a temporary took its source's time";
  EXPECT_TRUE(waited) << second.Err();
  EXPECT_TRUE(keptWhileWaiting);
  EXPECT_EQ(firstStatus, 0) << first.Err();
  EXPECT_EQ(secondStatus, 0) << second.Err();
  EXPECT_EQ(first.Err(), "");
  EXPECT_EQ(second.Err(), waiting);
  EXPECT_EQ(reserve_tool_testing::Lines(first.Out()).size(), 21U);
  EXPECT_EQ(reserve_tool_testing::Lines(second.Out()).size(), 21U);
  EXPECT_EQ(TemporaryIn(reserve), std::nullopt);
  for (int i = 0; i < 20; ++i) {
    const std::string name = "/f" + std::to_string(i) + ".pas";
    EXPECT_EQ(ReadFile(reserve + name), ReadFile(source + name));
  }
}

// A run of --every that finds the reserve held waits, saying so once, and once let in goes on
// pass after pass on its schedule.
TEST_F(OverlappingRuns, EveryWaitsOnceAndKeepsGoing) {
  WriteFile(source + "/a.pas", "content");
  const platform::Folder held = platform::Folder::Open(reserve);
  std::optional<platform::FolderTurn> turn(std::in_place, held);
  ASSERT_EQ(turn->Now(), platform::FolderTurn::State::Taken);
  const ReserveProcess run({"--verbose", "--every", "60", source, reserve, "pas"}, root.Path(),
                           {{"ZARVOK_RESERVE_TEST_INTERVAL_MS=100"}, ""});
  const std::string waiting =
      "zarvok-reserve: waiting for another run to finish with the reserve folder " + reserve + "\n";
  const bool waited = WaitForText(run, waiting);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string heldOut = run.Out();
  turn.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (reserve_tool_testing::Lines(run.Out()).size() < 3 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.Signal(SIGTERM);
  const int status = run.Wait();

  EXPECT_TRUE(waited) << run.Err();
  EXPECT_EQ(heldOut, "") << "a pass went on while the reserve was held";
  EXPECT_EQ(status, 0) << run.Err();
  EXPECT_EQ(run.Err(), waiting);
  EXPECT_GE(reserve_tool_testing::Lines(run.Out()).size(), 3U);
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "content");
}

// The window's timer never waits: while another run holds the reserve folder, its pass is left
// out, and the next one copies.
TEST_F(OverlappingRuns, APassThatWillNotWaitIsLeftOut) {
  WriteFile(source + "/a.pas", "content");
  reserving::Reserver reserver;
  int reported = 0;
  const auto count = [&](const reserving::EntryOutcome&) { ++reported; };
  {
    const platform::Folder held = platform::Folder::Open(reserve);
    const platform::FolderTurn turn(held);
    ASSERT_EQ(turn.Now(), platform::FolderTurn::State::Taken);
    const reserving::PassSummary summary =
        reserver.RunPass(source, reserve, "pas", count, {false, {}});
    EXPECT_TRUE(summary.leftOut);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{});
  }
  const reserving::PassSummary summary =
      reserver.RunPass(source, reserve, "pas", count, {false, {}});
  EXPECT_FALSE(summary.leftOut);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "content");
}

// What the source holds once the turn comes is copied, not what it held when the pass began to
// wait: a file added meanwhile is copied, and one removed meanwhile is not heard of.
TEST_F(OverlappingRuns, AWaitingPassCopiesWhatTheSourceHoldsOnceLetIn) {
  WriteFile(source + "/kept.pas", "kept");
  WriteFile(source + "/removed.pas", "removed");
  const platform::Folder held = platform::Folder::Open(reserve);
  std::optional<platform::FolderTurn> turn(std::in_place, held);
  ASSERT_EQ(turn->Now(), platform::FolderTurn::State::Taken);
  int waits = 0;
  // The other run changes the source while this one waits, and then ends.
  const auto otherRunEnds = [&] {
    ++waits;
    std::filesystem::remove(source + "/removed.pas");
    WriteFile(source + "/added.pas", "added");
    turn.reset();
  };
  std::vector<std::pair<std::string, reserving::EntryStatus>> heard;
  reserving::Reserver reserver;
  const reserving::PassSummary summary = reserver.RunPass(
      source, reserve, "pas",
      [&](const reserving::EntryOutcome& outcome) {
        heard.emplace_back(std::filesystem::path(outcome.path).filename(), outcome.status);
        EXPECT_EQ(outcome.failure, nullptr) << outcome.failure->what();
      },
      {true, otherRunEnds});

  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(summary.leftOut);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, reserving::EntryStatus>>{
                       {"added.pas", reserving::EntryStatus::Copied},
                       {"kept.pas", reserving::EntryStatus::Copied}}));
  std::vector<std::string> copies = NamesIn(reserve);
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::string>{"added.pas", "kept.pas"}));
  EXPECT_EQ(ReadFile(reserve + "/added.pas"), "added");
}

// A young temporary of another machine may be its run's copy under way, and stays; only one
// left unwritten longer than a run leaves its copies goes.
TEST_F(OverlappingRuns, OnlyStaleTemporariesOfOtherMachinesAreRemoved) {
  WriteFile(source + "/a.pas", "content");
  const std::string young = platform::TemporaryNameOf({"othermachine", 42}, "young1");
  const std::string stale = platform::TemporaryNameOf({"othermachine", 42}, "stale1");
  WriteFile(reserve + "/" + young, "another run's copy under way");
  WriteFile(reserve + "/" + stale, "left by a killed run");
  const timespec hoursAgo{time(nullptr) - 2 * 3600, 0};
  const timespec times[2] = {hoursAgo, hoursAgo};
  ASSERT_EQ(utimensat(AT_FDCWD, (reserve + "/" + stale).c_str(), times, 0), 0);

  const TempFolder output;
  const ReserveProcess run({source, reserve, "pas"}, output.Path(),
                           {testing_support::FaultEnvironment("no-flock", reserve), ""});
  const int status = run.Wait();

  EXPECT_EQ(status, 0) << run.Err();
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "content");
  std::vector<std::string> names = NamesIn(reserve);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{young, "a.pas"}));
}

}  // namespace
