// Copies made durable: the leftovers of copies cut short, a full disk, a failed write-back,
// storage faults from a preloaded shim, and the order in which a batch of copies is installed and
// reported.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "copy_fixture.h"
#include "fault_rerun.h"
#include "platform/temporary_file.h"
#include "platform/temporary_names.h"
#include "private_mounts.h"
#include "rerun.h"
#include "temp_folder.h"

namespace {

using copy_testing::CopyEntry;
using copy_testing::CopyTest;
using copy_testing::EntriesOf;
using copy_testing::Message;
using copy_testing::Names;
using copy_testing::PrintTo;
using copy_testing::SecondsAgo;
using copy_testing::SetModified;
using platform::RemoveStaleTemporaries;
using reserving::CopyResult;
using testing_support::CurrentTestCommand;
using testing_support::FaultVariable;
using testing_support::MakeExt4Program;
using testing_support::MakeFolder;
using testing_support::MountGuard;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::RerunWithFault;
using testing_support::RunProgram;
using testing_support::ScratchInPrivateMounts;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Only regular files of ours: a link or folder of our name is left, and what a link names is
// not touched. Around the ten minutes, with room for the seconds the test takes.
TEST_F(CopyTest, RemoveStaleTemporariesRemovesOnlyOurOldLeftovers) {
  const auto put = [&](const std::string& name, time_t age) {
    WriteFile(Reserve(name), "left over");
    SetModified(Reserve(name), SecondsAgo(age));
  };
  const auto elsewhere = [](const char* unique) {
    return platform::TemporaryNameOf({"othermachine", 42}, unique);
  };
  constexpr time_t TwoHours = 2 * 3600;
  put(elsewhere("abc123"), TwoHours);
  put(elsewhere("under1"), 600 - 10);
  put(elsewhere("over01"), 600 + 10);
  const Names foreign{".hidden", ".zarvok-tmp-AbC123", "a.pas", "zarvok-tmp-AbC123"};
  for (const std::string& name : foreign) put(name, TwoHours);
  ASSERT_EQ(symlink(Outside("target.txt").c_str(), Reserve(elsewhere("lnk123")).c_str()), 0);
  SetModified(Reserve(elsewhere("lnk123")), SecondsAgo(TwoHours));
  SetModified(Outside("target.txt"), SecondsAgo(TwoHours));
  MakeFolder(Reserve(elsewhere("dir123")));
  SetModified(Reserve(elsewhere("dir123")), SecondsAgo(TwoHours));

  RemoveStaleTemporaries(platform::Folder::Open(reserveFolder_));

  Names kept = foreign;
  kept.insert(kept.end(), {elsewhere("under1"), elsewhere("lnk123"), elsewhere("dir123")});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(EntriesOf(reserveFolder_), kept);
  ExpectOutsideUntouched();
}

// Disk full needs a small filesystem: a tmpfs, mounted in a mount namespace of the test's own.

// Writes a file at path that leaves only `left` bytes free on its filesystem.
void FillDisk(const std::string& path, std::size_t left) {
  struct statvfs disk {};
  ASSERT_EQ(statvfs(std::filesystem::path(path).parent_path().c_str(), &disk), 0);
  const std::size_t available = disk.f_bavail * disk.f_frsize;
  ASSERT_GT(available, left);
  WriteFile(path, std::string(available - left, 'f'));
}

// Parameter: whether the source lies on the full disk too (kernel copy within one filesystem)
// or elsewhere (read and write across filesystems).
class DiskFullTest : public testing::TestWithParam<bool> {};

TEST_P(DiskFullTest, FailedCopyLeavesPreviousCopyOrNothing) {
  const char* scratch = ScratchInPrivateMounts();
  if (scratch == nullptr) return;
  const std::string disk = std::string(scratch) + "/disk";
  MakeFolder(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const std::string sourceFolder = (GetParam() ? disk : std::string(scratch)) + "/source";
  const std::string reserveFolder = disk + "/reserve";
  MakeFolder(sourceFolder);
  MakeFolder(reserveFolder);
  WriteFile(sourceFolder + "/a.pas", Pattern(std::size_t{256} << 10));
  WriteFile(sourceFolder + "/b.pas", Pattern(std::size_t{256} << 10));
  WriteFile(reserveFolder + "/a.pas", "previous copy");
  FillDisk(disk + "/filler", std::size_t{64} << 10);

  for (const char* name : {"a.pas", "b.pas"}) {
    const CopyResult result = CopyEntry(sourceFolder, reserveFolder, name);
    EXPECT_FALSE(result.copied) << name;
    EXPECT_EQ(Message(result.failure), "No space left on device") << name;
  }
  EXPECT_EQ(ReadFile(reserveFolder + "/a.pas"), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder), Names{"a.pas"});
}

INSTANTIATE_TEST_SUITE_P(Where, DiskFullTest, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SourceOnFullDisk" : "SourceElsewhere");
});

// A file that reports size 0 and has no end (/proc/self/pagemap holds 8 bytes for each page of the
// address space) fails by name at a bound, leaving the previous copy and the reserve's room.
TEST(UnsizedSourceTest, WithoutAnEndFailsAtTheBoundBeforeFillingTheReserve) {
  const char* scratch = ScratchInPrivateMounts();
  if (scratch == nullptr) return;
  const std::string reserveFolder = std::string(scratch) + "/reserve";
  MakeFolder(reserveFolder);
  ASSERT_EQ(mount("tmpfs", reserveFolder.c_str(), "tmpfs", 0, "size=128m"), 0)
      << std::strerror(errno);
  WriteFile(reserveFolder + "/pagemap", "previous copy");

  const CopyResult result = CopyEntry("/proc/self", reserveFolder, "pagemap");

  EXPECT_FALSE(result.copied);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(Message(result.failure),
            "it reports size 0 yet holds more than 64 MiB, the most read from such a file");
  EXPECT_EQ(result.failure->Op(), platform::Operation::ReadSource);
  EXPECT_EQ(result.failure->Path(), "/proc/self/pagemap");
  EXPECT_EQ(ReadFile(reserveFolder + "/pagemap"), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder), Names{"pagemap"});
  struct statvfs disk {};
  ASSERT_EQ(statvfs(reserveFolder.c_str(), &disk), 0);
  EXPECT_LT((disk.f_blocks - disk.f_bfree) * disk.f_frsize, std::size_t{1} << 20);
}

// Reads path from its disk rather than from memory.
std::string ReadFromDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  close(fd);
  return ReadFile(path);
}

// The reserve is an ext4 image on a tmpfs that is full: ext4 takes the bytes, and the disk below
// fails them only when they are written back, long after write() returned.
TEST(WriteBackFailureTest, FailsTheCopyAndKeepsThePreviousOneByteForByte) {
  // As root the re-run keeps root's own user namespace, in which loop devices can be set up.
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  const char* scratch = ScratchInPrivateMounts();
  if (scratch == nullptr) return;
  const std::string mkfs = MakeExt4Program();
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.ext4 is missing";
  const std::string backing = std::string(scratch) + "/backing";
  const std::string mounted = std::string(scratch) + "/mounted";
  const std::string image = backing + "/reserve.img";
  MakeFolder(backing);
  MakeFolder(mounted);
  ASSERT_EQ(mount("tmpfs", backing.c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
  const MountGuard backingGuard(backing);
  WriteFile(image, "");
  ASSERT_EQ(truncate(image.c_str(), off_t{64} << 20), 0);
  ASSERT_EQ(RunProgram({mkfs, "-q", "-F", "-E", "nodiscard,lazy_itable_init=1,lazy_journal_init=1",
                        image}),
            0);
  ASSERT_EQ(RunProgram({"mount", "-o", "loop", image, mounted}), 0);
  const MountGuard mountedGuard(mounted);
  const std::string sourceFolder = std::string(scratch) + "/source";
  const std::string reserveFolder = mounted + "/reserve";
  MakeFolder(sourceFolder);
  MakeFolder(reserveFolder);
  const std::string previous = Pattern(100000);
  WriteFile(reserveFolder + "/a.pas", previous);
  ASSERT_EQ(RunProgram({"sync"}), 0);
  WriteFile(sourceFolder + "/a.pas", Pattern(std::size_t{4} << 20));
  WriteFile(sourceFolder + "/b.pas", Pattern(std::size_t{4} << 20));
  FillDisk(backing + "/filler", std::size_t{64} << 10);

  const CopyResult replacing = CopyEntry(sourceFolder, reserveFolder, "a.pas");
  const CopyResult adding = CopyEntry(sourceFolder, reserveFolder, "b.pas");

  EXPECT_FALSE(replacing.copied);
  EXPECT_EQ(Message(replacing.failure), "No space left on device");
  // After a failed write-back ext4 may have turned itself read-only.
  EXPECT_FALSE(adding.copied);
  EXPECT_NE(Message(adding.failure), "");
  EXPECT_TRUE(ReadFromDisk(reserveFolder + "/a.pas") == previous);
  EXPECT_EQ(EntriesOf(reserveFolder), Names{"a.pas"});
}

// Copies wait unseen, and leave nothing in the reserve, until their batch is made durable. The
// entries span several batches, copied while the one before is flushed.
TEST_F(CopyTest, CopiesAppearOnlyOnceTheirBatchIsInstalledAndAreReportedInOrder) {
  constexpr std::size_t EntryCount = 3300;
  WriteFile(Reserve("e0000.pas"), "previous copy");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < EntryCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "e%04zu.pas", i);
    names.push_back(name);
    if (i % 3 != 2) WriteFile(Source(name), Pattern(i));
  }
  const platform::Folder source = platform::Folder::Open(sourceFolder_);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder_);
  std::vector<std::size_t> reported;
  reserving::Copier copies(reserve, [&](std::size_t entry, const CopyResult* result) {
    reported.push_back(entry);
    EXPECT_EQ(result == nullptr, entry % 3 == 2) << entry;
    if (result != nullptr) {
      EXPECT_TRUE(result->copied) << entry << ": " << Message(result->failure);
    }
  });

  copies.Copy(0, source, names[0]);
  copies.Copy(1, source, names[1]);
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"e0000.pas"});
  EXPECT_EQ(ReadFile(Reserve("e0000.pas")), "previous copy");
  EXPECT_TRUE(reported.empty());
  for (std::size_t i = 2; i < EntryCount; ++i) {
    if (i % 3 == 2) {
      copies.Skip(i);
    } else {
      copies.Copy(i, source, names[i]);
    }
  }
  EXPECT_EQ(Message(copies.Finish()), "");

  std::vector<std::size_t> expected(EntryCount);
  for (std::size_t i = 0; i < EntryCount; ++i) expected[i] = i;
  EXPECT_EQ(reported, expected);
  for (std::size_t i = 0; i < EntryCount; i += 3) {
    EXPECT_TRUE(ReadFile(Reserve(names[i])) == Pattern(i)) << names[i];
  }
  EXPECT_EQ(EntriesOf(reserveFolder_).size(), EntryCount * 2 / 3);
}

// Whether folder's filesystem can clone, so that a copy there writes no bytes of its own.
bool ClonesIn(const std::string& folder) {
  const std::string a = folder + "/clone-a";
  const std::string b = folder + "/clone-b";
  WriteFile(a, "x");
  WriteFile(b, "");
  const int input = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int output = open(b.c_str(), O_WRONLY | O_CLOEXEC);
  const bool clones = input >= 0 && output >= 0 && ioctl(output, FICLONE, input) == 0;
  close(input);
  close(output);
  unlink(a.c_str());
  unlink(b.c_str());
  return clones;
}

// A flush reports the write errors met since the flush before, and the next batch's copies are
// being written meanwhile: an error it reports may be one of theirs, which their own flush then
// no longer reports. After a failed flush, the next batch's copies are checked one by one too,
// and fail here by their own checks; each keeps the copy it was to replace.
TEST_F(CopyTest, AFailedFlushHasTheNextBatchCheckedCopyByCopy) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault("first-flush,file-sync");
    return;
  }
  if (ClonesIn(reserveFolder_)) GTEST_SKIP() << "a cloned copy needs no flush";
  // Few open files make small batches, so that a few hundred copies fill several.
  const rlimit few{200, 200};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  constexpr std::size_t EntryCount = 400;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < EntryCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03zu.pas", i);
    names.push_back(name);
    WriteFile(Source(name), Pattern(i + 1));
    WriteFile(Reserve(name), "previous copy");
  }
  const platform::Folder source = platform::Folder::Open(sourceFolder_);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder_);
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);
  std::vector<CopyResult> reported;
  reserving::Copier copies(reserve, [&](std::size_t entry, const CopyResult* result) {
    ASSERT_EQ(entry, reported.size());
    ASSERT_NE(result, nullptr);
    reported.push_back(*result);
  });
  // How many were reported by the end of each Copy: the first batch is reported all at once, as the
  // second is handed on.
  std::vector<std::size_t> reportedWhileCopying(EntryCount, 0);
  for (std::size_t i = 0; i < EntryCount; ++i) {
    copies.Copy(i, source, names[i]);
    reportedWhileCopying[i] = reported.size();
  }
  EXPECT_EQ(Message(copies.Finish()), "");
  unsetenv("ZARVOK_FAULT_FOLDER");

  ASSERT_EQ(reported.size(), EntryCount);
  const auto firstReported = std::find_if(reportedWhileCopying.begin(), reportedWhileCopying.end(),
                                          [](std::size_t n) { return n > 0; });
  ASSERT_NE(firstReported, reportedWhileCopying.end());
  const std::size_t firstBatchSize = *firstReported;
  ASSERT_LT(3 * firstBatchSize, EntryCount) << "too few batches to tell";
  for (std::size_t i = 0; i < EntryCount; ++i) {
    const bool checkedOneByOne = i < 2 * firstBatchSize;
    EXPECT_EQ(reported[i].copied, !checkedOneByOne)
        << names[i] << ": " << Message(reported[i].failure);
    EXPECT_TRUE(ReadFile(Reserve(names[i])) ==
                (checkedOneByOne ? std::string("previous copy") : Pattern(i + 1)))
        << names[i];
  }
  EXPECT_EQ(EntriesOf(reserveFolder_).size(), EntryCount);
}

struct StorageFault {
  const char* name;
  const char* faults;  // as the shim takes them
};

class StorageFaultTest : public CopyTest, public testing::WithParamInterface<StorageFault> {};

// Where the reserve takes no unnamed files, the copy is made under a temporary name from the
// start, which a failure must take away again.
TEST_P(StorageFaultTest, FailsTheCopyAndKeepsThePreviousOne) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault(GetParam().faults);
    return;
  }
  if (std::string_view(GetParam().faults).starts_with("sync") && ClonesIn(reserveFolder_)) {
    GTEST_SKIP() << "a cloned copy needs no sync";
  }
  WriteFile(Source("a.pas"), Pattern(100000));
  WriteFile(Source("b.pas"), "new file");
  WriteFile(Reserve("a.pas"), "previous copy");
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);

  const CopyResult replacing = Copy("a.pas");
  const CopyResult adding = Copy("b.pas");

  unsetenv("ZARVOK_FAULT_FOLDER");
  for (const CopyResult& result : {replacing, adding}) {
    EXPECT_FALSE(result.copied);
    EXPECT_EQ(Message(result.failure), "Input/output error");
    // Told as the copy's bytes not reaching the storage, the reserve's side to fix.
    if (result.failure) {
      EXPECT_EQ(result.failure->Op(), platform::Operation::FlushCopy);
    }
  }
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StorageFaultTest,
    testing::Values(StorageFault{"close", "close"}, StorageFault{"sync", "sync"},
                    StorageFault{"closeWithoutUnnamedFiles", "close,no-unnamed"},
                    StorageFault{"syncWithoutUnnamedFiles", "sync,no-unnamed"}),
    [](const auto& info) { return std::string(info.param.name); });

// An SMB share refuses to rename or remove a file still open, and has no unnamed files: each copy
// is closed before it is renamed into place, and a copy dropped is closed before its temporary is
// removed, both tried again while the share holds the file a moment past its close. A copy that
// fails so leaves the old one.
TEST_F(CopyTest, OnAShareThatRefusesOpenFilesCopiesAreInstalledAndNoTemporaryStays) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault("busy-while-open,busy-after-close,no-unnamed,rewrite-source");
    return;
  }
  WriteFile(Source("a.pas"), Pattern(100000));
  WriteFile(Source("b.pas"), "new file");
  WriteFile(Source("c.pas"), "rewritten while copied");
  WriteFile(Reserve("a.pas"), "previous copy");
  WriteFile(Reserve("c.pas"), "previous copy of c");
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);
  ASSERT_EQ(setenv("ZARVOK_FAULT_SOURCE", Source("c.pas").c_str(), 1), 0);

  const CopyResult replacing = Copy("a.pas");
  const CopyResult adding = Copy("b.pas");
  const CopyResult changed = Copy("c.pas");

  unsetenv("ZARVOK_FAULT_SOURCE");
  unsetenv("ZARVOK_FAULT_FOLDER");
  EXPECT_TRUE(replacing.copied) << Message(replacing.failure);
  EXPECT_TRUE(adding.copied) << Message(adding.failure);
  EXPECT_EQ(Message(changed.failure), platform::SourceChangedWords);
  EXPECT_TRUE(ReadFile(Reserve("a.pas")) == Pattern(100000));
  EXPECT_EQ(ReadFile(Reserve("b.pas")), "new file");
  EXPECT_EQ(ReadFile(Reserve("c.pas")), "previous copy of c");
  EXPECT_EQ(EntriesOf(reserveFolder_), (Names{"a.pas", "b.pas", "c.pas"}));
}

// sshfs tells any failure of its server as EPERM: on a share, a new file refused so is not told as
// the reserve folder's permissions, and the copy it was for fails, leaving the old one.
TEST_F(CopyTest, OnAShareANewFileRefusedIsToldAsTheServersRefusal) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault("busy-while-open,refuse-new");
    return;
  }
  WriteFile(Source("a.pas"), "new version");
  WriteFile(Reserve("a.pas"), "previous copy");
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);
  const CopyResult refused = Copy("a.pas");
  unsetenv("ZARVOK_FAULT_FOLDER");
  EXPECT_EQ(Message(refused.failure),
            "the share's server refused a new file (Operation not permitted)");
  if (refused.failure) {
    EXPECT_EQ(refused.failure->Op(), platform::Operation::CreateCopy);
    EXPECT_EQ(refused.failure->Code(), 0);  // no system code, whose words would name permissions
  }
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
}

// Files of /proc say they hold 0 bytes, yet their copies hold some: those bytes are flushed as any
// others, so that a copy whose flush fails is not installed, even where every copy of the pass is
// of such a file.
TEST_F(CopyTest, ACopyOfAFileThatTellsNoSizeIsFlushedBeforeItIsInstalled) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault("sync");
    return;
  }
  const std::string kernel = "/proc/sys/kernel";
  WriteFile(Reserve("ostype"), "previous copy");
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);

  const CopyResult replacing = CopyEntry(kernel, reserveFolder_, "ostype");
  const CopyResult adding = CopyEntry(kernel, reserveFolder_, "osrelease");

  unsetenv("ZARVOK_FAULT_FOLDER");
  for (const CopyResult& result : {replacing, adding}) {
    EXPECT_FALSE(result.copied);
    EXPECT_EQ(Message(result.failure), "Input/output error");
  }
  EXPECT_EQ(ReadFile(Reserve("ostype")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"ostype"});
}

// How many files the process has open now.
std::size_t OpenFileCount() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

class SourceCloseTest : public CopyTest, public testing::WithParamInterface<StorageFault> {};

// Each source is read through a file opened from the handle it was judged by; the two are closed
// together where the kernel can, one by one where it cannot. Either way, and for an entry
// refused or a copy that fails, a pass leaves no file open.
TEST_P(SourceCloseTest, APassLeavesNoFileOpen) {
  if (*GetParam().faults != '\0' && std::getenv(FaultVariable) == nullptr) {
    RerunWithFault(GetParam().faults);
    return;
  }
  const Names names = {"a.pas", "fifo.pas", "b.pas", "missing.pas", "c.pas"};
  for (const char* name : {"a.pas", "b.pas", "c.pas"}) WriteFile(Source(name), name);
  ASSERT_EQ(mkfifo(Source("fifo.pas").c_str(), 0644), 0);
  const std::size_t openBefore = OpenFileCount();

  std::vector<bool> copied;
  {
    const platform::Folder source = platform::Folder::Open(sourceFolder_);
    const platform::Folder reserve = platform::Folder::Open(reserveFolder_);
    reserving::Copier copies(
        reserve, [&](std::size_t, const CopyResult* result) { copied.push_back(result->copied); });
    for (std::size_t entry = 0; entry < names.size(); ++entry) {
      copies.Copy(entry, source, names[entry]);
    }
    EXPECT_EQ(Message(copies.Finish()), "");
  }

  EXPECT_EQ(OpenFileCount(), openBefore);
  EXPECT_EQ(copied, (std::vector<bool>{true, false, true, false, true}));
  for (const char* name : {"a.pas", "b.pas", "c.pas"}) EXPECT_EQ(ReadFile(Reserve(name)), name);
}

INSTANTIATE_TEST_SUITE_P(Calls, SourceCloseTest,
                         testing::Values(StorageFault{"closedTogether", ""},
                                         StorageFault{"closedOneByOne", "no-close-range"}),
                         [](const auto& info) { return std::string(info.param.name); });

class LinkTest : public CopyTest, public testing::WithParamInterface<StorageFault> {};

// An unnamed copy is linked into place by its descriptor where the kernel allows that, through
// its entry in /proc where it refuses: a new name and a replaced one take their copies either way.
TEST_P(LinkTest, CopiesTakeTheirPlaces) {
  if (*GetParam().faults != '\0' && std::getenv(FaultVariable) == nullptr) {
    RerunWithFault(GetParam().faults);
    return;
  }
  WriteFile(Source("new.pas"), "new bytes");
  WriteFile(Source("old.pas"), "replacing bytes");
  WriteFile(Reserve("old.pas"), "previous copy");

  for (const char* name : {"new.pas", "old.pas"}) {
    const CopyResult result = Copy(name);
    EXPECT_TRUE(result.copied) << name << ": " << Message(result.failure);
  }

  EXPECT_EQ(ReadFile(Reserve("new.pas")), "new bytes");
  EXPECT_EQ(ReadFile(Reserve("old.pas")), "replacing bytes");
  EXPECT_EQ(EntriesOf(reserveFolder_), (Names{"new.pas", "old.pas"}));
}

INSTANTIATE_TEST_SUITE_P(Calls, LinkTest,
                         testing::Values(StorageFault{"byDescriptor", ""},
                                         StorageFault{"throughProc", "no-empty-path-link"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy is in place: that it cannot be looked at afterwards makes it no failure.
TEST_F(CopyTest, AnInstalledCopyThatCannotBeStatedIsStillCopied) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault("stat");
    return;
  }
  WriteFile(Source("a.pas"), "source bytes");
  WriteFile(Reserve("a.pas"), "previous copy");
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);

  const CopyResult result = Copy("a.pas");

  unsetenv("ZARVOK_FAULT_FOLDER");
  EXPECT_TRUE(result.copied) << Message(result.failure);
  EXPECT_FALSE(result.copy);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "source bytes");
}

// The copies are in place; only their entries in the folder may not survive a crash, and Finish
// says so for the folder.
TEST_F(CopyTest, AReserveFolderThatCannotBeMadeDurableIsToldByFinish) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault("folder-sync");
    return;
  }
  WriteFile(Source("a.pas"), "source bytes");
  const platform::Folder source = platform::Folder::Open(sourceFolder_);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder_);
  CopyResult reported;
  reserving::Copier copies(reserve,
                           [&](std::size_t, const CopyResult* result) { reported = *result; });
  copies.Copy(0, source, "a.pas");
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);

  const std::optional<platform::Error> failure = copies.Finish();

  unsetenv("ZARVOK_FAULT_FOLDER");
  EXPECT_TRUE(reported.copied) << Message(reported.failure);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Op(), platform::Operation::FlushFolder);
  EXPECT_EQ(failure->Path(), reserveFolder_);
  EXPECT_STREQ(failure->what(), "Input/output error");
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "source bytes");
}

}  // namespace
