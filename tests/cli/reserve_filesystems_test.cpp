// zarvok-reserve with its reserve folder on the filesystems of USB sticks and Windows disks,
// mounted from small images through their FUSE drivers (and ext4 with case folding where the
// kernel has it), one image per filesystem with several cases on it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reserving/reserving.h"
#include "platform/temporary_names.h"
#include "private_mounts.h"
#include "reserve_process.h"
#include "run_watch.h"

namespace {

using reserve_tool_testing::Finished;
using reserve_tool_testing::Lines;
using reserve_tool_testing::RunReserve;
using testing_support::EntriesOf;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::ScratchInPrivateMounts;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Output of a shell command, without its last newline.
std::string OutputOf(const std::string& command, const std::string& scratch) {
  const std::string out = scratch + "/command-output";
  if (RunProgram({"sh", "-c", command + " >" + out}) != 0) return {};
  std::string text = ReadFile(out);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// How one filesystem is made and mounted; {image} and {mount} stand for the paths, {device} for
// a loop device holding the image.
struct Filesystem {
  const char* name;
  std::vector<const char*> programs;  // besides mount: skip without them
  const char* make;
  const char* mount;
  bool needsDevice;
  bool caseBlind;
  bool keepsChangeTime;  // a real change time, that our touch of a copy moves
  bool asciiNamesOnly;   // fusefat refuses any other name (EPERM)
};

const Filesystem Filesystems[] = {
    {"exFAT",
     {"mkfs.exfat", "mount.exfat-fuse"},
     "mkfs.exfat {image}",
     "mount.exfat-fuse {device} {mount}",
     true,
     true,
     false,
     false},
    {"FAT",
     {"mkfs.vfat", "fusefat"},
     "mkfs.vfat {image}",
     "fusefat -o rw+ {image} {mount}",
     false,
     true,
     false,
     true},
    {"NTFS",
     {"mkfs.ntfs", "lowntfs-3g"},
     "mkfs.ntfs -F -Q {image}",
     "lowntfs-3g -o ignore_case,windows_names {image} {mount}",
     false,
     true,
     true,
     false},
    // On a device, as exfat-fuse is: the mount table's "fuseblk" is either.
    {"NTFSWithPosixNames",
     {"mkfs.ntfs", "ntfs-3g"},
     "mkfs.ntfs -F -Q {image}",
     "ntfs-3g {device} {mount}",
     true,
     false,
     true,
     false},
    // No image: its times prove nothing, as a write through a shared map moves none of them.
    {"tmpfs", {}, "true", "mount -t tmpfs -o size=64m tmpfs {mount}", false, false, false, false},
    {"Ext4WithCaseFolding",
     {"mkfs.ext4", "chattr"},
     "mkfs.ext4 -q -O casefold {image}",
     "mount -o loop {image} {mount} && mkdir {mount}/reserve && chattr +F {mount}/reserve",
     false,
     true,
     true,
     false},
};

std::string Filled(std::string text, const std::string& image, const std::string& mount,
                   const std::string& device) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{image}", image},
                                   {"{mount}", mount},
                                   {"{device}", device}}) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

// A filesystem image mounted for the test's life; a FUSE driver goes with its mount, and a loop
// device, which no mount namespace holds, is given back.
class Mounted {
 public:
  Mounted(const Filesystem& filesystem, const std::string& scratch)
      : image_(scratch + "/image"), mount_(scratch + "/mount") {
    for (const char* program : filesystem.programs) {
      if (testing_support::ProgramPath(program).empty()) {
        skipReason_ = std::string(program) + " is not installed";
        return;
      }
    }
    MakeFolder(mount_);
    if (RunProgram({"truncate", "-s", "64M", image_}) != 0 ||
        RunProgram(
            {"sh", "-c", Filled(filesystem.make, image_, mount_, "") + " >/dev/null 2>&1"}) != 0) {
      ADD_FAILURE() << "cannot make the " << filesystem.name << " image";
      return;
    }
    if (filesystem.needsDevice) {
      device_ = OutputOf("losetup --find --show " + image_, scratch);
      if (device_.empty()) {
        skipReason_ = "this machine gives no loop device";
        return;
      }
    }
    if (RunProgram({"sh", "-c", Filled(filesystem.mount, image_, mount_, device_)}) != 0) {
      skipReason_ = std::string("the kernel refuses to mount ") + filesystem.name;
      return;
    }
    mounted_ = true;
  }
  ~Mounted() {
    if (mounted_) RunProgram({"umount", mount_});
    if (!device_.empty()) RunProgram({"losetup", "-d", device_});
  }

  const std::optional<std::string>& SkipReason() const { return skipReason_; }
  const std::string& Path() const { return mount_; }

 private:
  std::string image_;
  std::string mount_;
  std::string device_;
  bool mounted_ = false;
  std::optional<std::string> skipReason_;
};

class ReserveOnFilesystem : public testing::TestWithParam<Filesystem> {
 protected:
  // The runs' output and cache stay on the test's own disk; the source too, where case tells
  // names apart.
  void Run(const std::function<void(const std::string& source, const std::string& reserve,
                                    const TempFolder& outputs)>& cases) {
    const char* scratch = ScratchInPrivateMounts();
    if (scratch == nullptr) return;
    const Mounted mounted(GetParam(), scratch);
    if (mounted.SkipReason()) GTEST_SKIP() << *mounted.SkipReason();
    if (HasFatalFailure()) return;
    const TempFolder outputs;
    const std::string source = outputs.Path() + "/source";
    MakeFolder(source);
    cases(source, mounted.Path() + "/reserve", outputs);
  }
};

// A name as the source holds it, and as zarvok-reserve prints it.
struct PrintedName {
  std::string name;
  std::string printed;
};

// Names that differ only in case, three files on the source's disk; a reserve that holds them as
// one keeps the first copied and fails the others, naming it, pass after pass. Letters beyond ASCII
// fold as the reserve folds them, and a name that would act on a terminal is printed escaped also
// where it is the reason.
TEST_P(ReserveOnFilesystem, NamesTheReserveCannotHoldApart) {
  const std::vector<std::vector<PrintedName>> groups{
      {{"Report.pas", "Report.pas"}, {"report.pas", "report.pas"}, {"REPORT.PAS", "REPORT.PAS"}},
      {{"\xC3\x84pfel.pas", "\xC3\x84pfel.pas"}, {"\xC3\xA4pfel.pas", "\xC3\xA4pfel.pas"}},
      // U+009B, the one-byte form of a terminal's escape sequences.
      {{"Csi\xC2\x9B[2J.pas", "Csi\\302\\233[2J.pas"},
       {"CSI\xC2\x9B[2J.pas", "CSI\\302\\233[2J.pas"}},
  };
  Run([&](const std::string& sources, const std::string& reserves, const TempFolder& outputs) {
    MakeFolder(reserves);
    for (std::size_t group = 0; group < groups.size(); ++group) {
      const std::vector<PrintedName>& names = groups[group];
      if (GetParam().asciiNamesOnly && group > 0) continue;
      SCOPED_TRACE(names.front().printed);
      const std::string source = sources + "/" + std::to_string(group);
      const std::string reserve = reserves + "/" + std::to_string(group);
      MakeFolder(source);
      for (const PrintedName& name : names) {
        WriteFile(source + "/" + name.name, "content of " + name.name);
      }
      for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, outputs);
        std::vector<const PrintedName*> copied;
        for (const std::string& line : Lines(run.out)) {
          if (!line.starts_with("copied\t") && !line.starts_with("unchanged\t")) continue;
          for (const PrintedName& name : names) {
            if (line.ends_with("/" + name.printed)) copied.push_back(&name);
          }
        }
        if (!GetParam().caseBlind) {
          EXPECT_EQ(run.status, 0) << run.err;
          EXPECT_EQ(copied.size(), names.size()) << run.out;
          EXPECT_EQ(EntriesOf(reserve).size(), names.size());
          continue;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        ASSERT_EQ(copied.size(), 1U) << run.out;
        const PrintedName& kept = *copied.front();
        EXPECT_EQ(EntriesOf(reserve).size(), 1U);
        // FAT without long names shows a short name in lower case: the copy is read by the name
        // it was given, which the reserve finds whatever its case.
        EXPECT_EQ(ReadFile(reserve + "/" + kept.name), "content of " + kept.name);
        for (const PrintedName& name : names) {
          if (&name == &kept) continue;
          EXPECT_NE(run.err.find(name.printed + ": the reserve folder cannot hold it apart from " +
                                 kept.printed + "\n"),
                    std::string::npos)
              << run.err;
        }
      }
    }
  });
}

// The copy keeps its source's time to the reserve's granularity, so that a later pass can tell
// it unchanged; a reserve without a change time cannot prove a copy untouched, so the copy is
// made again.
TEST_P(ReserveOnFilesystem, TimesAndTheSkip) {
  Run([](const std::string& source, const std::string& reserve, const TempFolder& outputs) {
    WriteFile(source + "/a.pas", testing_support::Pattern(std::size_t{3} << 20));
    const timespec old{time(nullptr) - 600, 370'000'000};
    const timespec times[2] = {old, old};
    ASSERT_EQ(utimensat(AT_FDCWD, (source + "/a.pas").c_str(), times, 0), 0);
    // Past the time in which a change could hide from the source's change time.
    usleep(2'100'000);
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, outputs);
      EXPECT_EQ(run.status, 0) << run.err;
      const bool skipped = pass == 2 && GetParam().keepsChangeTime;
      EXPECT_EQ(Lines(run.out), std::vector<std::string>{(skipped ? "unchanged\t" : "copied\t") +
                                                         source + "/a.pas"});
      struct stat copy {};
      ASSERT_EQ(stat((reserve + "/a.pas").c_str(), &copy), 0);
      EXPECT_LE(std::abs(copy.st_mtim.tv_sec - old.tv_sec), 2) << "the copy's time was not kept";
      EXPECT_EQ(ReadFile(reserve + "/a.pas"), ReadFile(source + "/a.pas"));
    }
  });
}

// Rewrites the file at path in place with bytes of the same size, and puts its modification time
// back: through a shared map where the filesystem gives one (on tmpfs that moves no time at all),
// else by a write.
void RewriteKeepingTime(const std::string& path, const std::string& bytes) {
  const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0) << path << ": " << std::strerror(errno);
  struct stat before {};
  EXPECT_EQ(fstat(file, &before), 0);
  EXPECT_EQ(static_cast<std::size_t>(before.st_size), bytes.size());
  void* const map = mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  if (map != MAP_FAILED) {
    std::memcpy(map, bytes.data(), bytes.size());
    EXPECT_EQ(msync(map, bytes.size(), MS_SYNC), 0);
    EXPECT_EQ(munmap(map, bytes.size()), 0);
  } else {
    EXPECT_EQ(pwrite(file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  struct stat after {};
  EXPECT_EQ(fstat(file, &after), 0);
  if (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    EXPECT_EQ(futimens(file, times), 0) << path;
  }
  EXPECT_EQ(close(file), 0);
}

// A Reserver that lives from pass to pass (an --every run, the window) trusts a copy only by times
// that prove it: a source on the filesystem, or a copy on it, rewritten with its size and time
// kept is copied again, however long the run goes on.
TEST_P(ReserveOnFilesystem, ARunThatGoesOnCopiesAgainWhatWasRewrittenWithItsTimeKept) {
  Run([](const std::string& localSource, const std::string& mountedReserve,
         const TempFolder& outputs) {
    const std::string mounted = std::filesystem::path(mountedReserve).parent_path();
    const struct {
      const char* what;
      std::string source;
      std::string reserve;
      bool copyRewritten;
    } cases[] = {
        {"the source on it", mounted + "/source", outputs / "reserve", false},
        {"the reserve on it", localSource, mountedReserve, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      MakeFolder(c.source);
      WriteFile(c.source + "/a.pas", "first version");
      const timespec old{time(nullptr) - 600, 0};
      const timespec times[2] = {old, old};
      ASSERT_EQ(utimensat(AT_FDCWD, (c.source + "/a.pas").c_str(), times, 0), 0);
      // Late enough that every time the test makes is old enough to trust.
      const std::int64_t passStart = (std::int64_t{time(nullptr)} + 10) * 1'000'000'000;
      reserving::Reserver reserver([&] { return passStart; });
      const auto pass = [&] {
        std::vector<reserving::EntryStatus> heard;
        reserver.RunPass(c.source, c.reserve, "pas", [&](const reserving::EntryOutcome& outcome) {
          heard.push_back(outcome.status);
        });
        return heard;
      };
      ASSERT_EQ(pass(), std::vector{reserving::EntryStatus::Copied});
      for (int rewrite = 1; rewrite <= 2; ++rewrite) {
        SCOPED_TRACE("rewrite " + std::to_string(rewrite));
        const std::string version = rewrite == 1 ? "other version" : "third version";
        if (c.copyRewritten) {
          RewriteKeepingTime(c.reserve + "/a.pas", version);
        } else {
          RewriteKeepingTime(c.source + "/a.pas", version);
        }
        EXPECT_EQ(pass(), std::vector{reserving::EntryStatus::Copied});
        EXPECT_EQ(ReadFile(c.reserve + "/a.pas"), ReadFile(c.source + "/a.pas"));
      }
    }
  });
}

std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> names = EntriesOf(folder);
  std::erase_if(names, [](const std::string& name) { return !name.starts_with(".zarvok-tmp-"); });
  return names;
}

// A run stopped while copying leaves no temporary behind, also where the reserve has no unnamed
// files; what a killed run leaves goes with the next one, which copies everything.
TEST_P(ReserveOnFilesystem, LeftoversAfterAStop) {
  Run([](const std::string& source, const std::string& reserve, const TempFolder& outputs) {
    for (int i = 0; i < 12; ++i) {
      reserve_tool_testing::WriteBigFile(source + "/f" + std::to_string(i) + ".pas",
                                         std::size_t{2} << 20);
    }
    for (const int signal : {SIGTERM, SIGKILL}) {
      SCOPED_TRACE(strsignal(signal));
      const reserve_tool_testing::ReserveProcess stopped({source, reserve, "pas"}, outputs.Path());
      const bool caughtCopying = reserve_tool_testing::WaitForFileOpenIn(stopped.Pid(), reserve);
      stopped.Signal(signal);
      const int status = stopped.EndWithin(std::chrono::seconds(30));
      ASSERT_TRUE(caughtCopying) << "the run ended before it could be stopped";
      EXPECT_TRUE(reserve_tool_testing::EndedBy(status, signal)) << "status " << status;
      if (signal != SIGKILL) {
        EXPECT_EQ(TemporariesIn(reserve), std::vector<std::string>{});
      }
    }
    // As a run killed between naming a copy and renaming it leaves one, however young.
    WriteFile(
        reserve + "/" + platform::TemporaryNameOf({platform::ThisRun().host, 99'999'999}, "ab3de5"),
        "left over");
    const Finished next = RunReserve({source, reserve, "pas"}, outputs);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(TemporariesIn(reserve), std::vector<std::string>{});
    for (int i = 0; i < 12; ++i) {
      const std::string name = "/f" + std::to_string(i) + ".pas";
      EXPECT_EQ(ReadFile(reserve + name), ReadFile(source + name)) << name;
    }
  });
}

// Two batches of copies are open at once, each with a temporary name where the reserve has no
// unnamed files: a stop caught with hundreds of them under way removes every one.
TEST_P(ReserveOnFilesystem, AStopAmongManyCopiesUnderWayLeavesNoTemporary) {
  Run([](const std::string& source, const std::string& reserve, const TempFolder& outputs) {
    MakeFolder(reserve);
    const int unnamed = open(reserve.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
      close(unnamed);
      GTEST_SKIP() << "copies are unnamed until installed here: no name to remove";
    }
    // Seen with fusefat 1.0: in a folder of a thousand entries, some long names are listed cut
    // to their first 13 characters, under which nothing can remove them.
    if (std::string_view(GetParam().name) == "FAT") {
      GTEST_SKIP() << "fusefat garbles long names in a folder this big";
    }
    constexpr int Files = 1600;
    for (int i = 0; i < Files; ++i) {
      WriteFile(source + "/f" + std::to_string(i) + ".pas", std::string(2048, 'x'));
    }
    const reserve_tool_testing::ReserveProcess stopped({source, reserve, "pas"}, outputs.Path());
    // More than the first batch's slots of old, so that the stop is caught among many.
    constexpr std::size_t Many = 300;
    const auto running = [&] {
      siginfo_t ended{};
      return waitid(P_PID, static_cast<id_t>(stopped.Pid()), &ended, WEXITED | WNOHANG | WNOWAIT) ==
                 0 &&
             ended.si_pid == 0;
    };
    std::size_t most = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (most < Many && std::chrono::steady_clock::now() < deadline && running()) {
      most = std::max(most, TemporariesIn(reserve).size());
    }
    stopped.Signal(SIGTERM);
    const int status = stopped.EndWithin(std::chrono::seconds(60));
    ASSERT_GE(most, Many) << "the run was never caught with many copies under way";
    EXPECT_TRUE(reserve_tool_testing::EndedBy(status, SIGTERM)) << "status " << status;
    EXPECT_EQ(TemporariesIn(reserve), std::vector<std::string>{});
  });
}

INSTANTIATE_TEST_SUITE_P(Each, ReserveOnFilesystem, testing::ValuesIn(Filesystems),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
