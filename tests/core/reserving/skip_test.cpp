#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/reserving/copy_cache.h"
#include "core/reserving/copy_image.h"
#include "core/reserving/reserving.h"
#include "fault_rerun.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"
#include "platform/temporary_names.h"
#include "private_mounts.h"
#include "temp_folder.h"

namespace {

using reserving::EntryStatus;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

constexpr time_t Day = 24 * 60 * 60;
constexpr char Original[] = "original";

constexpr long NanosecondsPerSecond = 1'000'000'000;

timespec After(const timespec& moment, const timespec& offset) {
  const long nanoseconds = moment.tv_nsec + offset.tv_nsec;
  return {moment.tv_sec + offset.tv_sec + nanoseconds / NanosecondsPerSecond,
          nanoseconds % NanosecondsPerSecond};
}

timespec SecondsAfter(const timespec& moment, time_t seconds) {
  return After(moment, {seconds, 0});
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// A moment as the pass's clock tells it.
std::int64_t Nanoseconds(const timespec& moment) {
  return std::int64_t{moment.tv_sec} * NanosecondsPerSecond + moment.tv_nsec;
}

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot lstat " + path);
  return status;
}

void SetModified(const std::string& path, timespec modified) {
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the times of " + path);
  }
}

// Passes over real files whose clock, the start of each pass, the test sets: file change times
// cannot be set, so a file is made old enough to trust by starting the pass later instead.
class SkippingUnchanged : public testing::Test {
 public:  // to the changes that the tests make between passes
  SkippingUnchanged() : source(root / "source"), reserve(root / "reserve") { MakeFolder(source); }

  // A source file modified a day ago; its change time is now.
  void MakeOldSource() {
    WriteFile(InSource(), Original);
    SetModified(InSource(), {time(nullptr) - Day, 0});
  }

  // What the pass reported, entry by entry.
  std::vector<EntryStatus> RunWith(reserving::Reserver& running,
                                   const std::string& extensions = "pas") {
    std::vector<EntryStatus> reported;
    running.RunPass(
        source, reserve, extensions, fileList,
        [&](const reserving::EntryOutcome& outcome) { reported.push_back(outcome.status); });
    return reported;
  }

  // The status of the one entry of a pass.
  EntryStatus Run() { return OneEntry(RunWith(reserver)); }

  // A pass of a run of its own, as zarvok-reserve makes it: what earlier runs installed is
  // known only from the cache file, which the pass then writes again.
  EntryStatus RunAnew() {
    reserving::Reserver run{clock};
    reserving::LoadCopyCache(cacheFile, source, reserve, run.Known());
    const EntryStatus status = OneEntry(RunWith(run));
    reserving::SaveCopyCache(cacheFile, run.Known());
    return status;
  }

  static EntryStatus OneEntry(const std::vector<EntryStatus>& reported) {
    if (reported.size() != 1) throw std::runtime_error("expected one entry");
    return reported.front();
  }

  std::string InSource() const { return source + "/a.pas"; }
  std::string InReserve() const { return reserve + "/a.pas"; }

  TempFolder root;
  const std::string source;
  const std::string reserve;
  // Far enough ahead of what the test makes that everything is old enough to trust.
  timespec passStart = SecondsAfter(Now(), 10);
  std::function<std::int64_t()> clock = [this] { return Nanoseconds(passStart); };
  reserving::Reserver reserver{clock};
  reserving::FileList fileList;
  const std::string cacheFile = reserving::CopyCacheFile(root / "cache", source, reserve);
};

TEST_F(SkippingUnchanged, SkipsAnUntouchedOldFileOnTheSecondPass) {
  MakeOldSource();
  ASSERT_EQ(Run(), EntryStatus::Copied);
  const struct stat copied = StatusOf(InReserve());

  EXPECT_EQ(Run(), EntryStatus::Unchanged);
  EXPECT_EQ(Run(), EntryStatus::Unchanged);

  EXPECT_EQ(fileList, reserving::FileList{InSource()});
  EXPECT_EQ(ReadFile(InReserve()), Original);
  const struct stat kept = StatusOf(InReserve());
  EXPECT_EQ(kept.st_ino, copied.st_ino);
  EXPECT_EQ(kept.st_ctim.tv_sec, copied.st_ctim.tv_sec);
  EXPECT_EQ(kept.st_ctim.tv_nsec, copied.st_ctim.tv_nsec);
}

// A pass looks at its entries' stamps a run at a time, several hundred together, shared out
// among threads where it can start them: each entry of every run is still judged by its own files,
// whatever its neighbours did.
class SkippingUnchangedAmongMany : public SkippingUnchanged,
                                   public testing::WithParamInterface<const char*> {};

TEST_P(SkippingUnchangedAmongMany, JudgesEachEntryByItsOwnFiles) {
  if (GetParam() != nullptr && std::getenv(testing_support::FaultVariable) == nullptr) {
    testing_support::RerunWithFault(GetParam());
    return;
  }
  constexpr int Count = 1100;
  const auto name = [](int i) { return "f" + std::to_string(10000 + i) + ".pas"; };
  for (int i = 0; i < Count; ++i) {
    WriteFile(source + "/" + name(i), "content " + std::to_string(i));
    SetModified(source + "/" + name(i), {time(nullptr) - Day, 0});
  }
  const std::vector<EntryStatus> first = RunWith(reserver);
  ASSERT_EQ(first, std::vector<EntryStatus>(Count, EntryStatus::Copied));

  WriteFile(source + "/" + name(7), "changed in the source");  // in the first run
  WriteFile(reserve + "/" + name(600), "changed in the reserve");
  std::filesystem::remove(reserve + "/" + name(530));             // in the second run, beside 600
  WriteFile(source + "/" + name(1099), "changed in the source");  // in the last run
  const std::vector<EntryStatus> second = RunWith(reserver);

  ASSERT_EQ(second.size(), fileList.size());
  std::set<std::string> copied;
  for (std::size_t j = 0; j < fileList.size(); ++j) {
    ASSERT_NE(second[j], EntryStatus::Failed) << fileList[j];
    if (second[j] == EntryStatus::Copied) copied.insert(fileList[j].substr(source.size() + 1));
  }
  EXPECT_EQ(copied, (std::set<std::string>{name(7), name(530), name(600), name(1099)}));
  for (const int i : {7, 530, 600, 1099}) {
    EXPECT_EQ(ReadFile(reserve + "/" + name(i)), ReadFile(source + "/" + name(i)));
  }
}

// Under a limit on processes no thread starts: the pass does all of it on its own thread.
INSTANTIATE_TEST_SUITE_P(Threads, SkippingUnchangedAmongMany,
                         testing::Values(nullptr, "no-threads"), [](const auto& info) {
                           return std::string(info.param == nullptr ? "Shared" : "NoneStarted");
                         });

struct Change {
  const char* name;
  std::function<void(SkippingUnchanged&)> apply;
};

class SkippingUnchangedAfterAChange : public SkippingUnchanged,
                                      public testing::WithParamInterface<Change> {};

TEST_P(SkippingUnchangedAfterAChange, CopiesAgainAndThenTrustsTheNewCopy) {
  MakeOldSource();
  ASSERT_EQ(Run(), EntryStatus::Copied);

  GetParam().apply(*this);

  EXPECT_EQ(Run(), EntryStatus::Copied);
  EXPECT_EQ(ReadFile(InReserve()), ReadFile(InSource()));
  EXPECT_TRUE(S_ISREG(StatusOf(InReserve()).st_mode));
  EXPECT_EQ(Run(), EntryStatus::Unchanged);
}

// The same changes made between two runs that know each other only through the cache file.
class SkippingUnchangedAcrossRuns : public SkippingUnchangedAfterAChange {};

TEST_P(SkippingUnchangedAcrossRuns, CopiesAgainAndThenTrustsTheNewCopy) {
  MakeOldSource();
  ASSERT_EQ(RunAnew(), EntryStatus::Copied);
  ASSERT_EQ(RunAnew(), EntryStatus::Unchanged) << "the cache did not carry the copy over";

  GetParam().apply(*this);

  EXPECT_EQ(RunAnew(), EntryStatus::Copied);
  EXPECT_EQ(ReadFile(InReserve()), ReadFile(InSource()));
  EXPECT_EQ(RunAnew(), EntryStatus::Unchanged);
}

// Rewrites the source with other bytes of the same size, its modification time put back to what
// it was plus nanosecondsLater (the source's time is a whole second).
void RewriteSameSize(SkippingUnchanged& test, long nanosecondsLater) {
  const timespec modified = After(StatusOf(test.InSource()).st_mtim, {0, nanosecondsLater});
  WriteFile(test.InSource(), "ORIGINAL");
  SetModified(test.InSource(), modified);
}

// Another file of the same size and modification time put in the place of path, as an editor
// saves.
void PutAnotherFileInPlace(const std::string& path) {
  const std::string saved = path + ".saving";
  WriteFile(saved, "ORIGINAL");
  SetModified(saved, StatusOf(path).st_mtim);
  std::filesystem::rename(saved, path);
}

void SaveByRename(SkippingUnchanged& test) { PutAnotherFileInPlace(test.InSource()); }

std::vector<Change> Changes() {
  return {Change{"SameSizeRewriteWithinTheSameSecond",
                 [](SkippingUnchanged& test) { RewriteSameSize(test, 500'000'000); }},
          Change{"RewriteThatRestoresTheModificationTime",
                 [](SkippingUnchanged& test) { RewriteSameSize(test, 0); }},
          Change{"SaveByRename", SaveByRename},
          Change{"EditOfTheReserveCopy",
                 [](SkippingUnchanged& test) { WriteFile(test.InReserve(), "EDITED!!"); }},
          // Same size and modification time put back: only the copy's change time tells.
          Change{"InPlaceEditOfTheReserveCopyWithItsTimeRestored",
                 [](SkippingUnchanged& test) {
                   const timespec modified = StatusOf(test.InReserve()).st_mtim;
                   WriteFile(test.InReserve(), std::string(sizeof Original - 1, '\0'));
                   SetModified(test.InReserve(), modified);
                 }},
          Change{"WiderPermissionsOnTheReserveCopy",
                 [](SkippingUnchanged& test) {
                   std::filesystem::permissions(test.InReserve(), std::filesystem::perms::all);
                 }},
          Change{"DeletedReserveCopy",
                 [](SkippingUnchanged& test) { std::filesystem::remove(test.InReserve()); }},
          // The link leads to the very file that was installed, so only lstat tells it apart.
          Change{"ReserveCopyReplacedByALinkToIt", [](SkippingUnchanged& test) {
                   const std::string moved = test.root / "moved.pas";
                   std::filesystem::rename(test.InReserve(), moved);
                   std::filesystem::create_symlink(moved, test.InReserve());
                 }}};
}

std::string ChangeName(const testing::TestParamInfo<Change>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Changes, SkippingUnchangedAfterAChange, testing::ValuesIn(Changes()),
                         ChangeName);
INSTANTIATE_TEST_SUITE_P(Changes, SkippingUnchangedAcrossRuns, testing::ValuesIn(Changes()),
                         ChangeName);

// Where change times cannot tell two files apart (the preloaded shim makes every change time the
// modification time), the inode still tells a file put in the place of the source or of its copy.
class SkippingUnchangedWithoutChangeTimes : public SkippingUnchangedAfterAChange {};

TEST_P(SkippingUnchangedWithoutChangeTimes, CopiesAgainAFileReplacedByAnother) {
  if (std::getenv(testing_support::FaultVariable) == nullptr) {
    testing_support::RerunWithFault("same-change-times");
    return;
  }
  MakeOldSource();
  ASSERT_EQ(Run(), EntryStatus::Copied);
  ASSERT_EQ(Run(), EntryStatus::Unchanged);

  GetParam().apply(*this);

  EXPECT_EQ(Run(), EntryStatus::Copied);
  EXPECT_EQ(ReadFile(InReserve()), ReadFile(InSource()));
}

INSTANTIATE_TEST_SUITE_P(Replacements, SkippingUnchangedWithoutChangeTimes,
                         testing::Values(Change{"SourceSavedByRename", SaveByRename},
                                         Change{"ReserveCopyReplacedByAnotherFile",
                                                [](SkippingUnchanged& test) {
                                                  PutAnotherFileInPlace(test.InReserve());
                                                }}),
                         ChangeName);

// A source whose times are too close to the start of the pass that copies it.
struct Racy {
  const char* name;
  time_t modifiedAfterNow;
  timespec passStartAfterChange;
  bool trusted;
};

class SkippingUnchangedRacy : public SkippingUnchanged, public testing::WithParamInterface<Racy> {};

TEST_P(SkippingUnchangedRacy, TrustsOnlyTimesTwoSecondsOlderThanThePass) {
  WriteFile(InSource(), Original);
  SetModified(InSource(), SecondsAfter(Now(), GetParam().modifiedAfterNow));
  passStart = After(StatusOf(InSource()).st_ctim, GetParam().passStartAfterChange);
  ASSERT_EQ(Run(), EntryStatus::Copied);

  passStart = SecondsAfter(passStart, 10);
  EXPECT_EQ(Run(), GetParam().trusted ? EntryStatus::Unchanged : EntryStatus::Copied);
}

INSTANTIATE_TEST_SUITE_P(
    Times, SkippingUnchangedRacy,
    testing::Values(Racy{"ChangedTwoSecondsBeforeThePass", -Day, {2, 0}, true},
                    Racy{"ChangedJustUnderTwoSecondsBefore", -Day, {1, 999'999'999}, false},
                    Racy{"ChangedAsThePassBegan", -Day, {0, 0}, false},
                    Racy{"ModifiedAfterThePassBegan", Day, {10, 0}, false}),
    [](const testing::TestParamInfo<Racy>& info) { return info.param.name; });

TEST_F(SkippingUnchanged, RecopiesARacyEntryOnTheNextPassAndThenTrustsIt) {
  MakeOldSource();
  passStart = StatusOf(InSource()).st_ctim;
  ASSERT_EQ(Run(), EntryStatus::Copied);

  passStart = SecondsAfter(passStart, 10);
  EXPECT_EQ(Run(), EntryStatus::Copied);
  EXPECT_EQ(Run(), EntryStatus::Unchanged);
}

TEST_F(SkippingUnchanged, CopiesAFileListedTwiceOnceAPass) {
  MakeOldSource();
  EXPECT_EQ(RunWith(reserver, "pas;PAS"),
            (std::vector<EntryStatus>{EntryStatus::Copied, EntryStatus::Unchanged}));
  EXPECT_EQ(RunWith(reserver, "pas;PAS"),
            (std::vector<EntryStatus>{EntryStatus::Unchanged, EntryStatus::Unchanged}));

  WriteFile(InSource(), "ORIGINAL");
  passStart = StatusOf(InSource()).st_ctim;
  EXPECT_EQ(RunWith(reserver, "pas;PAS"),
            (std::vector<EntryStatus>{EntryStatus::Copied, EntryStatus::Unchanged}));
  EXPECT_EQ(ReadFile(InReserve()), "ORIGINAL");
}

// Puts a folder in the copy's place, keeping the copy aside, so that copying fails.
void BlockTheCopy(SkippingUnchanged& test, const std::string& kept) {
  std::filesystem::rename(test.InReserve(), kept);
  MakeFolder(test.InReserve());
}

// Puts the copy back as it was; only its change time tells that it was moved.
void UnblockTheCopy(SkippingUnchanged& test, const std::string& kept) {
  std::filesystem::remove(test.InReserve());
  std::filesystem::rename(kept, test.InReserve());
}

TEST_F(SkippingUnchanged, AFailedCopyForgetsTheCopyItFailedToReplace) {
  MakeOldSource();
  ASSERT_EQ(Run(), EntryStatus::Copied);
  const std::string kept = root / "kept.pas";
  BlockTheCopy(*this, kept);
  ASSERT_EQ(Run(), EntryStatus::Failed);

  UnblockTheCopy(*this, kept);
  EXPECT_EQ(Run(), EntryStatus::Copied);
}

// The entry listed again is not copied again, even when its source changed meanwhile; a failure
// is told again as it was.
TEST_F(SkippingUnchanged, TellsTheFirstOutcomeAgainForARepeatedEntry) {
  MakeOldSource();
  std::vector<EntryStatus> reported;
  reserver.RunPass(source, reserve, "pas;PAS", fileList,
                   [&](const reserving::EntryOutcome& outcome) {
                     if (reported.empty()) WriteFile(InSource(), "CHANGED!");
                     reported.push_back(outcome.status);
                   });
  EXPECT_EQ(reported, (std::vector<EntryStatus>{EntryStatus::Copied, EntryStatus::Unchanged}));
  EXPECT_EQ(ReadFile(InReserve()), Original);

  BlockTheCopy(*this, root / "kept.pas");
  EXPECT_EQ(RunWith(reserver, "pas;PAS"),
            (std::vector<EntryStatus>{EntryStatus::Failed, EntryStatus::Failed}));
}

// Whatever is wrong with the cache file, the run copies everything and gets on with it.
struct CacheFault {
  const char* name;
  std::function<void(SkippingUnchanged&)> apply;
};

class SkippingUnchangedWithABadCache : public SkippingUnchanged,
                                       public testing::WithParamInterface<CacheFault> {};

// What this process has read so far, as the kernel counts it.
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::uint64_t count = 0;
  while (io >> field >> count) {
    if (field == "rchar:") return count;
  }
  throw std::runtime_error("no read count in /proc/self/io");
}

TEST_P(SkippingUnchangedWithABadCache, CopiesEverythingAgain) {
  MakeOldSource();
  ASSERT_EQ(RunAnew(), EntryStatus::Copied);
  ASSERT_EQ(RunAnew(), EntryStatus::Unchanged);

  GetParam().apply(*this);

  reserving::KnownCopies loaded;
  const std::uint64_t readBefore = BytesRead();
  reserving::LoadCopyCache(cacheFile, source, reserve, loaded);
  const std::uint64_t read = BytesRead() - readBefore;
  EXPECT_EQ(loaded.Size(), 0u) << "copies were taken from a cache that is not this one's";
  // Whatever size the file claims, no more is read than the record of one entry could take.
  EXPECT_LT(read, 8u << 10);
  EXPECT_EQ(RunAnew(), EntryStatus::Copied);
  EXPECT_EQ(ReadFile(InReserve()), Original);
}

void Truncate(const std::string& path, std::uintmax_t size) {
  std::filesystem::resize_file(path, size);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SkippingUnchangedWithABadCache,
    testing::Values(
        CacheFault{"Missing",
                   [](SkippingUnchanged& test) { std::filesystem::remove(test.cacheFile); }},
        CacheFault{"Empty", [](SkippingUnchanged& test) { Truncate(test.cacheFile, 0); }},
        CacheFault{"CutShort",
                   [](SkippingUnchanged& test) {
                     Truncate(test.cacheFile, std::filesystem::file_size(test.cacheFile) - 9);
                   }},
        CacheFault{"OneByteChanged",
                   [](SkippingUnchanged& test) {
                     std::string bytes = ReadFile(test.cacheFile);
                     bytes[bytes.size() - 20] ^= 1;
                     WriteFile(test.cacheFile, bytes);
                   }},
        // As the version before wrote it.
        CacheFault{"AnotherVersion",
                   [](SkippingUnchanged& test) {
                     std::string bytes = ReadFile(test.cacheFile);
                     --bytes[reserving::CopyImageMagic.find_last_of("0123456789")];
                     WriteFile(test.cacheFile, bytes);
                   }},
        // The file of another pair of folders put in this pair's place; its reserve's name is as
        // long as this one's, so that only the names tell the pairs apart.
        CacheFault{"OfAnotherFolderPair",
                   [](SkippingUnchanged& test) {
                     const std::string other = test.root / "another";
                     MakeFolder(other);
                     reserving::Reserver run{test.clock};
                     run.RunPass(test.source, other, "pas", test.fileList);
                     const std::string otherFile =
                         reserving::CopyCacheFile(test.root / "cache", test.source, other);
                     reserving::SaveCopyCache(otherFile, run.Known());
                     std::filesystem::copy_file(otherFile, test.cacheFile,
                                                std::filesystem::copy_options::overwrite_existing);
                   }},
        // Sparse: eight gigabytes that take no room, and would take long to read.
        CacheFault{"GrownHuge",
                   [](SkippingUnchanged& test) {
                     Truncate(test.cacheFile, std::filesystem::file_size(test.cacheFile) +
                                                  (std::uintmax_t{8} << 30));
                   }},
        // Well formed, and summed right, yet far more copies than a folder of one entry has.
        CacheFault{
            "ForMoreCopiesThanTheFolderHolds",
            [](SkippingUnchanged& test) {
              reserving::Reserver run{test.clock};
              reserving::LoadCopyCache(test.cacheFile, test.source, test.reserve, run.Known());
              reserving::CopyRecord record{};
              run.Known().ForEach([&](std::string_view, const auto& known) { record = known; });
              for (int i = 0; i < 100; ++i) {
                run.Known().Remember(std::string(200, 'a') + std::to_string(i), record);
              }
              ASSERT_TRUE(reserving::SaveCopyCache(test.cacheFile, run.Known()));
            }},
        // Whoever could plant the link could have forged what it leads to.
        CacheFault{"ALinkToAGoodCopyOfIt",
                   [](SkippingUnchanged& test) {
                     const std::string elsewhere = test.root / "elsewhere.copies";
                     std::filesystem::rename(test.cacheFile, elsewhere);
                     std::filesystem::create_symlink(elsewhere, test.cacheFile);
                   }},
        CacheFault{"AFolderInItsPlace",
                   [](SkippingUnchanged& test) {
                     std::filesystem::remove(test.cacheFile);
                     MakeFolder(test.cacheFile);
                   }}),
    [](const testing::TestParamInfo<CacheFault>& info) { return info.param.name; });

// The cache's size is judged by the folder's entries, yet files removed from the folder since the
// last run leave a cache that still serves those that stayed.
TEST_F(SkippingUnchanged, CacheServesAFolderThatLostMostOfItsFiles) {
  const std::vector<std::string> leaving{"b.pas", "c.pas", "d.pas"};
  MakeOldSource();
  for (const std::string& name : leaving) {
    WriteFile(source + "/" + name, Original);
    SetModified(source + "/" + name, {time(nullptr) - Day, 0});
  }
  reserving::Reserver firstRun{clock};
  firstRun.RunPass(source, reserve, "pas");
  ASSERT_TRUE(reserving::SaveCopyCache(cacheFile, firstRun.Known()));
  for (const std::string& name : leaving) std::filesystem::remove(source + "/" + name);

  reserving::KnownCopies loaded;
  reserving::LoadCopyCache(cacheFile, source, reserve, loaded);
  EXPECT_EQ(loaded.Size(), 1 + leaving.size());
  EXPECT_EQ(RunAnew(), EntryStatus::Unchanged);
}

// On tmpfs a write through a shared map moves neither time of the file, and keeps its size: the
// stamp that proves a copy current elsewhere proves nothing there.
TEST_F(SkippingUnchanged, CopiesATmpfsSourceWrittenThroughASharedMap) {
  if (testing_support::ScratchInPrivateMounts() == nullptr) return;
  ASSERT_EQ(mount("tmpfs", source.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  // Gone before the folders are removed, so that they all go.
  const std::unique_ptr<const std::string, void (*)(const std::string*)> mounted(
      &source, [](const std::string* path) { umount2(path->c_str(), MNT_DETACH); });
  MakeOldSource();
  ASSERT_EQ(Run(), EntryStatus::Copied);

  const int file = open(InSource().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0);
  void* map = mmap(nullptr, sizeof Original - 1, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  close(file);
  ASSERT_NE(map, MAP_FAILED);
  std::memcpy(map, "CHANGED!", sizeof Original - 1);
  ASSERT_EQ(munmap(map, sizeof Original - 1), 0);

  EXPECT_EQ(Run(), EntryStatus::Copied);
  EXPECT_EQ(ReadFile(InReserve()), "CHANGED!");
}

// A pass stamps its source's files and its reserve's in turn, and these may lie on other
// filesystems than the files stamped before: whatever came before, a tmpfs file's stamp trusts
// none of its times, and a file elsewhere keeps its change time.
TEST_F(SkippingUnchanged, StampsTrustTheTimesOfTheirOwnFilesystemWhateverCameBefore) {
  if (testing_support::ScratchInPrivateMounts() == nullptr) return;
  struct statfs disk {};
  ASSERT_EQ(statfs(root.Path().c_str(), &disk), 0) << std::strerror(errno);
  if (disk.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the scratch folder is on tmpfs itself";
  const std::string other = root / "other";
  MakeFolder(reserve);
  MakeFolder(other);
  for (const std::string* folder : {&source, &other}) {
    ASSERT_EQ(mount("tmpfs", folder->c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  }
  const std::unique_ptr<const TempFolder, void (*)(const TempFolder*)> mounted(
      &root, [](const TempFolder* folder) {
        for (const char* name : {"source", "other"}) umount2((*folder / name).c_str(), MNT_DETACH);
      });
  for (const std::string* folder : {&source, &reserve, &other}) WriteFile(*folder + "/a.pas", "x");

  const platform::Folder onTmpfs = platform::Folder::Open(source);
  const platform::Folder onDisk = platform::Folder::Open(reserve);
  const platform::Folder onOtherTmpfs = platform::Folder::Open(other);
  const struct {
    const platform::Folder& folder;
    bool trusted;
  } turns[] = {{onDisk, true},        {onTmpfs, false}, {onOtherTmpfs, false},
               {onDisk, true},        {onTmpfs, false}, {onDisk, true},
               {onOtherTmpfs, false}, {onTmpfs, false}, {onDisk, true}};
  for (const auto& turn : turns) {
    const auto stamp =
        platform::RegularFileStamp(turn.folder, "a.pas", platform::Links::NotFollowed);
    ASSERT_TRUE(stamp) << turn.folder.Path();
    EXPECT_EQ(stamp->changed != platform::UnknownTime, turn.trusted) << turn.folder.Path();
  }
}

TEST_F(SkippingUnchanged, AFreshReserverCopiesEverythingAgain) {
  MakeOldSource();
  ASSERT_EQ(Run(), EntryStatus::Copied);
  ASSERT_EQ(Run(), EntryStatus::Unchanged);

  reserving::Reserver nextRun{clock};
  EXPECT_EQ(RunWith(nextRun), std::vector<EntryStatus>{EntryStatus::Copied});
}

TEST_F(SkippingUnchanged, DoesNotTakeACopyInAnotherReserveForTheOneItMade) {
  MakeOldSource();
  ASSERT_EQ(Run(), EntryStatus::Copied);
  const std::string other = root / "other";
  MakeFolder(other);
  WriteFile(other + "/a.pas", "ORIGINAL");
  SetModified(other + "/a.pas", StatusOf(InReserve()).st_mtim);

  std::vector<EntryStatus> reported;
  reserver.RunPass(source, other, "pas", fileList, [&](const reserving::EntryOutcome& outcome) {
    reported.push_back(outcome.status);
  });

  EXPECT_EQ(reported, std::vector<EntryStatus>{EntryStatus::Copied});
  EXPECT_EQ(ReadFile(other + "/a.pas"), Original);
}

// The cache is written as copies are, only for its owner, and what a killed run left beside it
// is cleared away as the leftovers of copies are.
TEST_F(SkippingUnchanged, SavingTheCacheClearsAwayOldLeftoversBesideIt) {
  MakeOldSource();
  ASSERT_EQ(RunAnew(), EntryStatus::Copied);
  const std::string stale =
      root / ("cache/" + platform::TemporaryNameOf({"othermachine", 42}, "abc123"));
  const std::string fresh =
      root / ("cache/" + platform::TemporaryNameOf({"othermachine", 42}, "xyz789"));
  WriteFile(stale, "left by a killed run");
  SetModified(stale, {time(nullptr) - Day, 0});
  WriteFile(fresh, "being written by another run");

  EXPECT_EQ(RunAnew(), EntryStatus::Unchanged);

  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(StatusOf(cacheFile).st_mode & 07777, 0600u);
  EXPECT_EQ(StatusOf(root / "cache").st_mode & 07777, 0700u);
}

// A backslash is an ordinary character of a name here, and the cache keeps such a name too.
TEST_F(SkippingUnchanged, TrustsAcrossRunsANameWithABackslash) {
  const std::string name = source + "/back\\slash.pas";
  WriteFile(name, Original);
  SetModified(name, {time(nullptr) - Day, 0});

  ASSERT_EQ(RunAnew(), EntryStatus::Copied);
  EXPECT_EQ(RunAnew(), EntryStatus::Unchanged);
}

}  // namespace
