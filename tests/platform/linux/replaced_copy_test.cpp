// Copies that replace older ones on an ext4 image mounted to discard freed blocks: each old copy
// is held open across the rename and closed on threads of a pool, so that freeing it waits there.
// Elsewhere the rename frees it. Loop devices need root: the tests skip without it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "copy_fixture.h"
#include "fault_rerun.h"
#include "image_mount.h"
#include "platform/linux/replaced_copies.h"
#include "private_mounts.h"
#include "rerun.h"
#include "temp_folder.h"

namespace {

using copy_testing::EntriesOf;
using copy_testing::Message;
using copy_testing::Names;
using copy_testing::PrintTo;
using platform::Folder;
using reserving::Copier;
using reserving::CopyResult;
using testing_support::FaultFolderVariable;
using testing_support::FaultVariable;
using testing_support::ImageFolders;
using testing_support::ImageMount;
using testing_support::LoopScratch;
using testing_support::MakeFolder;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::RerunWithFault;
using testing_support::RunProgram;
using testing_support::TempFolder;
using testing_support::WriteFile;

std::size_t EntriesIn(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Whether this process holds the file that stood at path open, now that it has no name.
bool HeldWithoutName(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path + " (deleted)") return true;
  }
  return false;
}

// Descriptors this process holds on files without a name (what a copy made and not installed,
// or a replaced copy held, would be).
std::size_t HeldWithoutAnyName() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable).string().ends_with(" (deleted)")) {
      ++count;
    }
  }
  return count;
}

std::string NameOf(std::size_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03zu.pas", i);
  return name;
}

// Old copies to replace, and their sources, new bytes each.
void PutFiles(const ImageFolders& folders, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    WriteFile(folders.source + "/" + NameOf(i), Pattern(i + 1));
    WriteFile(folders.reserve + "/" + NameOf(i), "previous copy");
  }
  ASSERT_EQ(RunProgram({"sync"}), 0);
}

// In the first run: mounts the image with options, puts count old copies and their sources, and
// runs the test again with the shim giving faults (slow-free: the frees of old copies are slow).
// True in that re-run, where the test goes on.
bool InRerunWithFaults(const ImageFolders& folders, const char* options, std::size_t count,
                       const char* faults = "slow-free") {
  if (std::getenv(FaultVariable) == nullptr) {
    const ImageMount mounted(folders, options);
    PutFiles(folders, count);
    RerunWithFault(faults);
    return false;
  }
  EXPECT_EQ(setenv(FaultFolderVariable, folders.reserve.c_str(), 1), 0);
  return true;
}

enum class Held {
  Never,
  FirstBatch,  // only the first batch's, until no thread could be started to close them
  Throughout,
};

struct HoldCase {
  const char* name;
  const char* options;
  const char* faults;  // nullptr: none
  Held held;
};

class ReplacedCopyHoldTest : public testing::TestWithParam<HoldCase> {};

// Few open files make small batches, so that several batches' old copies are held at once, and
// all of them, with the copies under way, must fit under the limit. An old copy is still held
// while its batch is reported.
TEST_P(ReplacedCopyHoldTest, OldCopiesAreHeldOnlyWhereFreeingWaitsAndAllReleasedByTheEnd) {
  const char* scratch = LoopScratch();
  if (scratch == nullptr) return;
  const ImageFolders folders(scratch);
  constexpr std::size_t EntryCount = 400;
  std::optional<ImageMount> mounted;
  if (GetParam().faults != nullptr) {
    if (!InRerunWithFaults(folders, GetParam().options, EntryCount, GetParam().faults)) return;
  } else {
    mounted.emplace(folders, GetParam().options);
    PutFiles(folders, EntryCount);
  }
  const rlimit few{150, 150};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  const std::size_t threadsBefore = EntriesIn("/proc/self/task");
  const std::size_t filesBefore = EntriesIn("/proc/self/fd");
  {
    const Folder source = Folder::Open(folders.source);
    const Folder reserve = Folder::Open(folders.reserve);
    std::vector<std::size_t> reported;
    Copier copies(reserve, [&](std::size_t entry, const CopyResult* result) {
      reported.push_back(entry);
      ASSERT_NE(result, nullptr);
      EXPECT_TRUE(result->copied) << NameOf(entry) << ": " << Message(result->failure);
      if (entry % 25 != 0) return;
      const bool held = HeldWithoutName(folders.reserve + "/" + NameOf(entry));
      switch (GetParam().held) {
        case Held::Never:
          EXPECT_FALSE(held) << NameOf(entry);
          break;
        case Held::FirstBatch:
          if (entry == 0) {
            EXPECT_TRUE(held) << NameOf(entry);
          } else if (entry >= EntryCount / 2) {
            EXPECT_FALSE(held) << NameOf(entry);
          }
          break;
        case Held::Throughout:
          EXPECT_TRUE(held) << NameOf(entry);
          break;
      }
    });
    for (std::size_t i = 0; i < EntryCount; ++i) copies.Copy(i, source, NameOf(i));
    EXPECT_EQ(Message(copies.Finish()), "");
    EXPECT_EQ(HeldWithoutAnyName(), 0u);
    ASSERT_EQ(reported.size(), EntryCount);
    for (std::size_t i = 0; i < EntryCount; ++i) EXPECT_EQ(reported[i], i);
  }
  EXPECT_EQ(EntriesIn("/proc/self/task"), threadsBefore);
  EXPECT_EQ(EntriesIn("/proc/self/fd"), filesBefore);
  for (std::size_t i = 0; i < EntryCount; ++i) {
    EXPECT_TRUE(ReadFile(folders.reserve + "/" + NameOf(i)) == Pattern(i + 1)) << NameOf(i);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, ReplacedCopyHoldTest,
    testing::Values(HoldCase{"DiscardingSlowly", "discard", "slow-free", Held::Throughout},
                    HoldCase{"Discarding", "discard", nullptr, Held::Throughout},
                    HoldCase{"NotDiscarding", "nodiscard", nullptr, Held::Never},
                    // No thread to close them on: the first batch's are closed on the pass's own
                    // thread, and the rest freed by their renames; the batches flushed there too.
                    HoldCase{"DiscardingSlowlyWithoutThreads", "discard", "slow-free,no-threads",
                             Held::FirstBatch}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
  const char* name;
  bool finished;         // Finish is called
  std::size_t throwsAt;  // the report of this entry throws; none past the entries
};

class ReplacedCopyEndTest : public testing::TestWithParam<EndCase> {};

// However the pass ends, no old copy stays held and no thread of the pool stays, and every copy
// not reported as installed leaves the old one as it was. Frees are slow, so that old copies are
// held to the end.
TEST_P(ReplacedCopyEndTest, NothingOutlivesThePass) {
  const char* scratch = LoopScratch();
  if (scratch == nullptr) return;
  const ImageFolders folders(scratch);
  constexpr std::size_t EntryCount = 300;
  if (!InRerunWithFaults(folders, "discard", EntryCount)) return;
  const rlimit few{100, 100};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  const std::size_t threadsBefore = EntriesIn("/proc/self/task");
  const std::size_t filesBefore = EntriesIn("/proc/self/fd");
  std::vector<bool> installed(EntryCount, false);
  try {
    const Folder source = Folder::Open(folders.source);
    const Folder reserve = Folder::Open(folders.reserve);
    Copier copies(reserve, [&](std::size_t entry, const CopyResult* result) {
      if (entry == GetParam().throwsAt) throw std::runtime_error("report failed");
      installed[entry] = result != nullptr && result->copied;
    });
    for (std::size_t i = 0; i < EntryCount; ++i) copies.Copy(i, source, NameOf(i));
    if (GetParam().finished) {
      EXPECT_EQ(Message(copies.Finish()), "");
    }
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "report failed");
  }
  EXPECT_EQ(EntriesIn("/proc/self/task"), threadsBefore);
  EXPECT_EQ(EntriesIn("/proc/self/fd"), filesBefore);
  EXPECT_EQ(HeldWithoutAnyName(), 0u);
  std::size_t replaced = 0;
  for (std::size_t i = 0; i < EntryCount; ++i) {
    const std::string bytes = ReadFile(folders.reserve + "/" + NameOf(i));
    if (installed[i]) ++replaced;
    EXPECT_TRUE(bytes == Pattern(i + 1) || (!installed[i] && bytes == "previous copy"))
        << NameOf(i);
  }
  EXPECT_GT(replaced, 0u) << "no batch was installed: nothing was held";
  EXPECT_EQ(EntriesOf(folders.reserve).size(), EntryCount);
}

INSTANTIATE_TEST_SUITE_P(Ends, ReplacedCopyEndTest,
                         testing::Values(EndCase{"Finished", true, SIZE_MAX},
                                         EndCase{"AReportThrows", true, 200},
                                         EndCase{"DroppedUnfinished", false, SIZE_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

// The old copy held, the install fails (the folder turned immutable): the old copy stays, byte
// for byte, and is released again.
TEST(ReplacedCopyTest, AnInstallThatFailsKeepsTheOldCopyItHeld) {
  const char* scratch = LoopScratch();
  if (scratch == nullptr) return;
  const ImageFolders folders(scratch);
  const ImageMount mounted(folders, "discard");
  PutFiles(folders, 1);
  {
    const Folder source = Folder::Open(folders.source);
    const Folder reserve = Folder::Open(folders.reserve);
    CopyResult reported;
    Copier copies(reserve, [&](std::size_t, const CopyResult* result) { reported = *result; });
    copies.Copy(0, source, NameOf(0));
    int flags = 0;
    ASSERT_EQ(ioctl(reserve.Handle(), FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
    flags |= FS_IMMUTABLE_FL;
    ASSERT_EQ(ioctl(reserve.Handle(), FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
    EXPECT_EQ(Message(copies.Finish()), "");
    flags &= ~FS_IMMUTABLE_FL;
    ASSERT_EQ(ioctl(reserve.Handle(), FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
    EXPECT_FALSE(reported.copied);
    EXPECT_EQ(Message(reported.failure), "Operation not permitted");
  }
  EXPECT_EQ(HeldWithoutAnyName(), 0u);
  EXPECT_EQ(ReadFile(folders.reserve + "/" + NameOf(0)), "previous copy");
  EXPECT_EQ(EntriesOf(folders.reserve), Names{NameOf(0)});
}

// However far the frees fall behind, once Release returns no more old copies are held than the
// most it was given: the pass counts on that to stay within its limit on open files. Each free
// stalls far longer than a round of replacing takes. The pool needs no discarding mount.
TEST(ReplacedCopyTest, ReleaseWaitsUntilNoMoreThanTheMostAreHeld) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault("stalled-free");
    return;
  }
  const TempFolder scratch;
  const std::string folder = std::filesystem::canonical(scratch.Path()).string();
  ASSERT_EQ(setenv(FaultFolderVariable, folder.c_str(), 1), 0);
  const Folder reserve = Folder::Open(folder);
  constexpr std::size_t Most = 2;
  {
    platform::ReplacedCopies replaced(reserve);
    for (std::size_t round = 0; round < 6; ++round) {
      for (std::size_t i = 0; i < Most; ++i) {
        const std::string name = NameOf(round * Most + i);
        WriteFile(folder + "/" + name, "previous copy");
        platform::FileDescriptor held = replaced.Hold(name);
        ASSERT_TRUE(held.IsOpen()) << name;
        WriteFile(folder + "/new", "new copy");
        std::filesystem::rename(folder + "/new", folder + "/" + name);
        replaced.Keep(std::move(held), name);
      }
      replaced.Release(Most);
      EXPECT_LE(HeldWithoutAnyName(), Most) << "after round " << round;
    }
    EXPECT_EQ(Message(replaced.Drain()), "");
  }
  EXPECT_EQ(HeldWithoutAnyName(), 0u);
}

class ReplacedCopyCloseTest : public testing::TestWithParam<const char*> {};

// Closing a held copy can fail only where descriptors were mixed up; that is told, for the old
// copy's path, once the copies are in place, whether the copies were let go on threads of their
// own or, where none can be started, on the pass's.
TEST_P(ReplacedCopyCloseTest, AFailedCloseOfAnOldCopyIsToldByFinish) {
  const char* scratch = LoopScratch();
  if (scratch == nullptr) return;
  const ImageFolders folders(scratch);
  if (std::getenv(FaultVariable) == nullptr) {
    const ImageMount mounted(folders, "discard");
    PutFiles(folders, 2);
    RerunWithFault(GetParam());
    return;
  }
  const Folder source = Folder::Open(folders.source);
  const Folder reserve = Folder::Open(folders.reserve);
  std::vector<CopyResult> reported;
  Copier copies(reserve,
                [&](std::size_t, const CopyResult* result) { reported.push_back(*result); });
  copies.Copy(0, source, NameOf(0));
  copies.Copy(1, source, NameOf(1));
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", folders.reserve.c_str(), 1), 0);

  const std::optional<platform::Error> failure = copies.Finish();

  unsetenv("ZARVOK_FAULT_FOLDER");
  ASSERT_EQ(reported.size(), 2u);
  for (const CopyResult& result : reported) EXPECT_TRUE(result.copied) << Message(result.failure);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Op(), platform::Operation::ReleaseReplaced);
  EXPECT_TRUE(failure->Path() == folders.reserve + "/" + NameOf(0) ||
              failure->Path() == folders.reserve + "/" + NameOf(1))
      << failure->Path();
  EXPECT_STREQ(failure->what(), "Input/output error");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(ReadFile(folders.reserve + "/" + NameOf(i)) == Pattern(i + 1)) << NameOf(i);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplacedCopyCloseTest,
                         testing::Values("close-unnamed", "close-unnamed,no-threads"),
                         [](const auto& info) {
                           return std::string(std::strchr(info.param, ',') ? "WithoutThreads"
                                                                           : "OnThreads");
                         });

}  // namespace
