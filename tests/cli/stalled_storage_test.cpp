// zarvok-reserve with its reserve folder on storage that stops answering: an sshfs share whose
// server is stopped (SIGSTOP), as a frozen server leaves it; and a wait for the turn, which is
// none.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network_shares.h"
#include "platform/folder.h"
#include "platform/folder_turn.h"
#include "reserve_process.h"
#include "run_watch.h"

namespace {

using reserve_tool_testing::Lines;
using reserve_tool_testing::NamesIn;
using reserve_tool_testing::ReserveProcess;
using reserve_tool_testing::Start;
using reserve_tool_testing::WaitForText;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::SftpServed;
using testing_support::SftpShare;
using testing_support::TempFolder;
using testing_support::WriteFile;

constexpr char StalledWords[] = "which has not answered for 1 s";

class StalledStorage : public testing::Test {
 protected:
  StalledStorage() {
    MakeFolder(source);
    MakeFolder(runtime);
    chmod(runtime.c_str(), 0700);
  }

  // Each run of the command in a folder of its own; all share one runtime folder, the record
  // of a waiting run, and are told a stall after a second.
  ReserveProcess StartRun(const std::string& name, const std::string& reserve) const {
    const std::string folder = local / name;
    MakeFolder(folder);
    return ReserveProcess(
        {source, reserve, "pas"}, folder,
        Start{{"XDG_RUNTIME_DIR=" + runtime, "ZARVOK_RESERVE_TEST_STALL_MS=1000"}, ""});
  }

  // The runs' folders, their runtime folder and the source stay on the test's own disk.
  const TempFolder local;
  const std::string source = local / "source";
  const std::string runtime = local / "runtime";
};

// The run caught on the frozen share says so; a run started meanwhile gives up at once, without
// going near the share; once the share answers, the first finishes its pass as usual.
TEST_F(StalledStorage, TheWaitingRunSaysSoAndTheNextGivesUpAtOnce) {
  const std::unique_ptr<SftpShare> share = SftpServed();
  if (share == nullptr) return;
  const std::string reserve = share->Mounted() + "/reserve";
  WriteFile(source + "/a.pas", "first");
  ASSERT_EQ(StartRun("first", reserve).Wait(), 0);
  WriteFile(source + "/a.pas", "second");

  share->Freeze();
  const ReserveProcess waiting = StartRun("waiting", reserve);
  ASSERT_TRUE(WaitForText(waiting, StalledWords)) << waiting.Err();
  const ReserveProcess next = StartRun("next", reserve);
  const int nextEnd = next.EndWithin(std::chrono::minutes(1));
  share->Thaw();

  ASSERT_TRUE(WIFEXITED(nextEnd)) << "the next run hung on the share too";
  EXPECT_EQ(WEXITSTATUS(nextEnd), 75);
  EXPECT_EQ(next.Err(),
            "zarvok-reserve: another run is waiting for the storage of the reserve "
            "folder " +
                reserve + ", which does not answer: this run gives up\n");
  EXPECT_EQ(waiting.Wait(), 0) << waiting.Err();
  // A busy machine may hold the thawed share's answers long enough to be told again.
  const std::vector<std::string> told = Lines(waiting.Err());
  ASSERT_GE(told.size(), 2u) << waiting.Err();
  const std::string stalled = "zarvok-reserve: waiting for the storage of the source folder " +
                              source + " or of the reserve folder " + reserve + ", " + StalledWords;
  for (std::size_t i = 0; i < told.size(); ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(told[i], stalled);
    } else {
      EXPECT_TRUE(told[i].starts_with("zarvok-reserve: the storage answered again after "))
          << told[i];
    }
  }
  EXPECT_EQ(told.size() % 2, 0u) << "the last wait is told over: " << waiting.Err();
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "second");
  EXPECT_EQ(NamesIn(runtime + "/zarvok"), std::vector<std::string>{});
}

// A run killed while it waited leaves its record; that stops no later run, and goes.
TEST_F(StalledStorage, TheRecordOfAKilledRunStopsNoOne) {
  const std::unique_ptr<SftpShare> share = SftpServed();
  if (share == nullptr) return;
  const std::string reserve = share->Mounted() + "/reserve";
  WriteFile(source + "/a.pas", "bytes");

  share->Freeze();
  const ReserveProcess killed = StartRun("killed", reserve);
  ASSERT_TRUE(WaitForText(killed, StalledWords)) << killed.Err();
  killed.Signal(SIGKILL);
  killed.Wait();
  share->Thaw();
  ASSERT_EQ(NamesIn(runtime + "/zarvok").size(), 1u);

  const ReserveProcess later = StartRun("later", reserve);
  EXPECT_EQ(later.Wait(), 0) << later.Err();
  EXPECT_EQ(later.Err().find("gives up"), std::string::npos) << later.Err();
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "bytes");
  EXPECT_EQ(NamesIn(runtime + "/zarvok"), std::vector<std::string>{});
}

// Mounted with keep-alives, as the README advises, a share whose server froze ends (sshfs then
// unmounts itself) instead of hanging the run; with the reserve folder in a folder of the share,
// as the README advises too, the run then fails instead of filling the bare mount point.
TEST_F(StalledStorage, WithKeepAlivesAFrozenServerFailsTheRun) {
  const std::unique_ptr<SftpShare> share =
      SftpServed({.mountOptions = {"ServerAliveInterval=1", "ServerAliveCountMax=2"}});
  if (share == nullptr) return;
  MakeFolder(share->ServerFolder() + "/backups");
  const std::string reserve = share->Mounted() + "/backups/reserve";
  WriteFile(source + "/a.pas", "bytes");

  share->Freeze();
  const ReserveProcess run = StartRun("run", reserve);
  const int end = run.EndWithin(std::chrono::minutes(1));
  share->Thaw();

  // What is judged here is the run's answer once sshfs gives up; now and then (about one run in
  // forty on a busy machine) sshfs keeps waiting on the frozen server past its keep-alives.
  if (!WIFEXITED(end)) GTEST_SKIP() << "sshfs did not give up on the frozen server: " << run.Err();
  EXPECT_NE(WEXITSTATUS(end), 0) << run.Err();
  EXPECT_FALSE(std::filesystem::exists(reserve)) << "the run wrote into the bare mount point";
}

// Waiting for its turn on the reserve folder is no stall: the run says only that it waits, and a
// run started meanwhile waits for its turn too rather than giving up.
TEST_F(StalledStorage, AWaitForTheTurnIsNoStall) {
  const std::string reserve = local / "reserve";
  MakeFolder(reserve);
  WriteFile(source + "/a.pas", "bytes");
  const platform::Folder held = platform::Folder::Open(reserve);
  std::optional<platform::FolderTurn> turn(std::in_place, held);
  ASSERT_EQ(turn->Now(), platform::FolderTurn::State::Taken);

  const std::string waitingWords = "waiting for another run to finish with the reserve folder";
  const ReserveProcess first = StartRun("first", reserve);
  ASSERT_TRUE(WaitForText(first, waitingWords)) << first.Err();
  // Long past the second after which a stall would be told.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const ReserveProcess second = StartRun("second", reserve);
  ASSERT_TRUE(WaitForText(second, waitingWords)) << second.Err();
  turn.reset();

  for (const ReserveProcess* run : {&first, &second}) {
    EXPECT_EQ(run->Wait(), 0) << run->Err();
    EXPECT_EQ(run->Err(),
              "zarvok-reserve: waiting for another run to finish with the reserve folder " +
                  reserve + "\n");
  }
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "bytes");
}

}  // namespace
