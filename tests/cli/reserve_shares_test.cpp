// zarvok-reserve with its reserve folder on network shares served on the test's own loopback:
// sshd through sshfs, smbd through smbnetfs, WebDAV through rclone mount. What the program made
// is checked on the server's side, where the share keeps it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network_shares.h"
#include "reserve_process.h"
#include "run_watch.h"

namespace {

using reserve_tool_testing::Finished;
using reserve_tool_testing::Lines;
using reserve_tool_testing::RunReserve;
using testing_support::EntriesOf;
using testing_support::ExpectReserveEqualsSource;
using testing_support::MakeFolder;
using testing_support::NetworkShare;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::Served;
using testing_support::SftpServed;
using testing_support::SftpShare;
using testing_support::ShareKind;
using testing_support::ShareKinds;
using testing_support::TempFolder;
using testing_support::WriteFile;

std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> names = EntriesOf(folder);
  std::erase_if(names, [](const std::string& name) { return !name.starts_with(".zarvok-tmp-"); });
  return names;
}

// Puts a file's times back to old.
void SetOld(const std::string& path, const timespec& old) {
  const timespec times[2] = {old, old};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class ReserveOnShare : public testing::TestWithParam<ShareKind> {
 protected:
  std::unique_ptr<NetworkShare> StartShare() { return Served(GetParam().start); }

  // The runs' output and cache, and the sources, stay on the test's own disk.
  TempFolder local;
  const std::string source = local / "source";
};

// A first pass, a pass after the sources changed, and a pass over unchanged sources each leave
// the reserve on the server equal to the source, with nothing else in it, and report success.
TEST_P(ReserveOnShare, EveryPassLeavesTheReserveEqualToTheSource) {
  const std::unique_ptr<NetworkShare> share = StartShare();
  if (share == nullptr) return;
  const std::string reserve = share->Mounted() + "/reserve";
  const std::string serverReserve = share->ServerFolder() + "/reserve";
  const auto pass = [&](const char* what) {
    SCOPED_TRACE(what);
    const Finished run = RunReserve({source, reserve, "pas"}, local);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    share->Settle();
    ExpectReserveEqualsSource(source, serverReserve);
  };
  testing_support::PassesOverChangingSources(source, pass);
}

// Sources untouched since a pass are not copied again on the next one, though the share keeps no
// change time: the copies are trusted by their size and time, as their sources are by theirs. A
// source changed since, even with its size and time kept, is copied again. rclone's WebDAV server
// keeps no time given to a file: a copy there bears the time of its upload, proves nothing, and
// is made again on every pass.
TEST_P(ReserveOnShare, AnUnchangedSourceIsNotCopiedAgain) {
  const std::string untouched = std::string(GetParam().name) == "Webdav" ? "copied" : "unchanged";
  const std::unique_ptr<NetworkShare> share = StartShare();
  if (share == nullptr) return;
  const std::string reserve = share->Mounted() + "/reserve";
  MakeFolder(source);
  const timespec old{time(nullptr) - 600, 370'000'000};
  for (const char* name : {"a.pas", "b.pas", "c.pas"}) {
    WriteFile(source + "/" + name, Pattern(100'000));
    SetOld(source + "/" + name, old);
  }
  // Past the time in which a change could hide from the sources' change time.
  usleep(2'100'000);
  const auto pass = [&](const char* what) {
    SCOPED_TRACE(what);
    const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, local);
    EXPECT_EQ(run.status, 0) << run.err;
    share->Settle();
    std::vector<std::string> lines = Lines(run.out);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  pass("first pass");
  EXPECT_EQ(pass("unchanged pass"),
            (std::vector<std::string>{untouched + "\t" + source + "/a.pas",
                                      untouched + "\t" + source + "/b.pas",
                                      untouched + "\t" + source + "/c.pas"}));
  WriteFile(source + "/a.pas", Pattern(100'001));
  std::string edited = Pattern(100'000);
  edited[500] ^= 1;
  WriteFile(source + "/b.pas", edited);
  SetOld(source + "/b.pas", old);
  usleep(2'100'000);
  EXPECT_EQ(
      pass("pass after two sources changed"),
      (std::vector<std::string>{"copied\t" + source + "/a.pas", "copied\t" + source + "/b.pas",
                                untouched + "\t" + source + "/c.pas"}));
  EXPECT_EQ(pass("unchanged pass again"),
            (std::vector<std::string>{untouched + "\t" + source + "/a.pas",
                                      untouched + "\t" + source + "/b.pas",
                                      untouched + "\t" + source + "/c.pas"}));
  ExpectReserveEqualsSource(source, share->ServerFolder() + "/reserve");
}

// A share may show a copy open to more users than its source, whatever permissions it was given
// (rclone shows every file 0644): that is never left unsaid. Each copy shows at most its source's
// permissions through the mount, or the run fails naming it.
TEST_P(ReserveOnShare, PermissionsNeverWidenSilently) {
  const std::unique_ptr<NetworkShare> share = StartShare();
  if (share == nullptr) return;
  const std::string reserve = share->Mounted() + "/reserve";
  MakeFolder(source);
  const std::map<std::string, mode_t> sources{{"private.pas", 0600}, {"group.pas", 0640}};
  for (const auto& [name, permissions] : sources) {
    WriteFile(source + "/" + name, name);
    ASSERT_EQ(chmod((source + "/" + name).c_str(), permissions), 0);
  }
  for (const char* pass : {"first pass", "second pass"}) {
    SCOPED_TRACE(pass);
    const Finished run = RunReserve({source, reserve, "pas"}, local);
    for (const auto& [name, permissions] : sources) {
      struct stat copy {};
      ASSERT_EQ(stat((reserve + "/" + name).c_str(), &copy), 0) << name;
      if ((copy.st_mode & 0777 & ~permissions) == 0) continue;
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("cannot copy " + source + "/" + name +
                             ": the reserve folder keeps the copy open to more users than its "
                             "source"),
                std::string::npos)
          << name << " shows " << std::oct << (copy.st_mode & 0777) << ":\n"
          << run.err;
    }
  }
}

// A server that lets a connection hold 1,024 files open, as the usual soft limit of a service
// does: a pass of 3,000 files copies them all.
TEST(ReserveOnSftpShare, ThreeThousandFilesThroughAServerOf1024OpenFiles) {
  const std::unique_ptr<SftpShare> share = SftpServed({.serverOpenFiles = 1024});
  if (share == nullptr) return;
  const TempFolder local;
  const std::string source = local / "source";
  MakeFolder(source);
  for (int i = 0; i < 3000; ++i) {
    WriteFile(source + "/f" + std::to_string(i) + ".pas", "file " + std::to_string(i));
  }
  const Finished run = RunReserve({source, share->Mounted() + "/reserve", "pas"}, local);
  EXPECT_EQ(run.status, 0) << std::count(run.err.begin(), run.err.end(), '\n')
                           << " lines on stderr, from:\n"
                           << run.err.substr(0, 2000);
  ExpectReserveEqualsSource(source, share->ServerFolder() + "/reserve");
}

// A run stopped while it holds copies open on a share, where every copy under way has a name,
// leaves none of them behind.
TEST(ReserveOnSftpShare, AStopWithCopiesOpenLeavesNoTemporary) {
  const std::unique_ptr<SftpShare> share = SftpServed({});
  if (share == nullptr) return;
  const TempFolder local;
  const std::string source = local / "source";
  MakeFolder(source);
  for (int i = 0; i < 2000; ++i) {
    WriteFile(source + "/f" + std::to_string(i) + ".pas", Pattern(16'384 + i));
  }
  const std::string reserve = share->Mounted() + "/reserve";
  const reserve_tool_testing::ReserveProcess run({source, reserve, "pas"}, local.Path());
  // A batch's worth: a share holds few copies open at once.
  const bool caught = reserve_tool_testing::WaitForFileOpenIn(run.Pid(), reserve, 16);
  run.Signal(SIGTERM);
  const int status = run.EndWithin(std::chrono::seconds(60));
  ASSERT_TRUE(caught) << "the run ended before it held 16 copies open";
  EXPECT_TRUE(reserve_tool_testing::EndedBy(status, SIGTERM)) << "status " << status;
  const std::vector<std::string> left = TemporariesIn(share->ServerFolder() + "/reserve");
  EXPECT_TRUE(left.empty()) << left.size() << " temporaries left";
}

// With keep-alives on the mount, as the README advises, a run on a server that stops answering
// ends failing, rather than waiting for as long as the server does, even with the reserve
// folder right at the mount point: the folder it could not reach is not made anew there.
TEST(ReserveOnSftpShare, AServerThatStopsAnsweringFailsTheRunOnAMountWithKeepAlives) {
  const std::unique_ptr<SftpShare> share =
      SftpServed({.mountOptions = {"ServerAliveInterval=2", "ServerAliveCountMax=3"}});
  if (share == nullptr) return;
  const TempFolder local;
  const std::string source = local / "source";
  MakeFolder(source);
  WriteFile(source + "/a.pas", Pattern(100'000));
  const std::string reserve = share->Mounted() + "/reserve";
  ASSERT_EQ(RunReserve({source, reserve, "pas"}, local).status, 0);
  WriteFile(source + "/a.pas", Pattern(100'001));
  share->Freeze();
  const reserve_tool_testing::ReserveProcess run({source, reserve, "pas"}, local.Path());
  // Far longer than the keep-alives take to give up; a run still waiting then is hung.
  const int status = run.EndWithin(std::chrono::seconds(120));
  share->Thaw();
  // What is judged here is the run's answer once sshfs gives up; now and then (about one run in
  // forty on a busy machine) sshfs keeps waiting on the frozen server past its keep-alives.
  if (status == -1) GTEST_SKIP() << "sshfs did not give up on the frozen server: " << run.Err();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "status " << status;
  EXPECT_NE(run.Err(), "");
  // sshfs unmounts itself as it gives up; the reserve was not made again where it was mounted.
  EXPECT_FALSE(std::filesystem::exists(reserve)) << "the run wrote into the bare mount point";
}

// A source on an SMB share edited on the server with its size and modification time kept (as
// touch -r, cp -p, rsync -t and unzip leave a file) is copied again.
TEST(ReserveFromSmbShare, ASourceEditedWithItsTimeKeptIsCopiedAgain) {
  const std::unique_ptr<NetworkShare> share =
      Served(testing_support::StartShareOf<testing_support::SmbShare>);
  if (share == nullptr) return;
  const std::string serverSource = share->ServerFolder() + "/source";
  const std::string source = share->Mounted() + "/source";
  MakeFolder(serverSource);
  WriteFile(serverSource + "/a.pas", "first version");
  // In hundreds of nanoseconds, as SMB keeps times.
  const timespec old{time(nullptr) - 600, 123'456'700};
  SetOld(serverSource + "/a.pas", old);
  const TempFolder local;
  const std::string reserve = local / "reserve";
  const auto pass = [&] {
    // Past the time in which a change could hide from the source's change time.
    usleep(2'100'000);
    return RunReserve({"--verbose", source, reserve, "pas"}, local);
  };
  const Finished first = pass();
  ASSERT_EQ(first.status, 0) << first.err;
  WriteFile(serverSource + "/a.pas", "other version");
  SetOld(serverSource + "/a.pas", old);
  ASSERT_EQ(ReadFile(source + "/a.pas"), "other version") << "the mount shows the old bytes";
  const Finished second = pass();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Lines(second.out), std::vector<std::string>{"copied\t" + source + "/a.pas"});
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "other version");
}

INSTANTIATE_TEST_SUITE_P(Each, ReserveOnShare, testing::ValuesIn(ShareKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
