// The skip of unchanged files on each platform's own stamps: an entry is left alone only while
// source and copy are provably the files seen at the copy, in one run and, through the cache,
// from one run to the next.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/reserving/copy_cache.h"
#include "core/reserving/reserving.h"
#include "platform/clock.h"
#include "scratch_folder.h"

namespace {

using reserving::EntryStatus;
using reserving::Reserver;
using testing_support::ScratchFolder;

// Passes that begin an hour from now: every file written by the test is old enough to trust.
std::int64_t AnHourFromNow() {
  return platform::NowNanoseconds() + std::int64_t{3600} * 1'000'000'000;
}

class SkipContract : public testing::Test {
 public:
  SkipContract() {
    testing_support::MakeFolder(source);
    testing_support::WriteBytes(SourcePath(), "first content");
    // Whole seconds, which every platform's std::filesystem can set back exactly (mingw's only
    // to the second).
    const std::filesystem::path path = testing_support::FromUtf8(SourcePath());
    std::filesystem::last_write_time(
        path, std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(path)));
  }

  std::string SourcePath() const { return testing_support::Join(source, "a.pas"); }
  std::string CopyPath() const { return testing_support::Join(reserve, "a.pas"); }

  EntryStatus Pass(Reserver& reserver) {
    std::vector<EntryStatus> reported;
    reserver.RunPass(source, reserve, "pas", [&](const reserving::EntryOutcome& outcome) {
      reported.push_back(outcome.status);
    });
    EXPECT_EQ(reported.size(), 1u);
    return reported.empty() ? EntryStatus::Failed : reported.front();
  }

  ScratchFolder root;
  std::string source = root / "source";
  std::string reserve = root / "reserve";
};

struct Change {
  const char* what;
  std::function<void(const SkipContract&)> make;
};

// Each change could leave the copy stale, so each one is copied again.
TEST_F(SkipContract, CopiesAgainAfterEveryChangeOnly) {
  using testing_support::WriteBytes;
  const Change changes[] = {
      {"new bytes of the same length, with the modification time put back",
       [](const SkipContract& test) {
         const auto modified =
             std::filesystem::last_write_time(testing_support::FromUtf8(test.SourcePath()));
         WriteBytes(test.SourcePath(), "other content");
         std::filesystem::last_write_time(testing_support::FromUtf8(test.SourcePath()), modified);
       }},
      {"a longer source",
       [](const SkipContract& test) { WriteBytes(test.SourcePath(), "longer!"); }},
      {"the copy replaced by a file with its bytes",
       [](const SkipContract& test) {
         const std::string bytes = testing_support::ReadBytes(test.CopyPath());
         const std::string other = testing_support::Join(test.reserve, "other");
         WriteBytes(other, bytes);
         std::filesystem::rename(testing_support::FromUtf8(other),
                                 testing_support::FromUtf8(test.CopyPath()));
       }},
      {"the copy rewritten with the same length, its modification time put back",
       [](const SkipContract& test) {
         const auto modified =
             std::filesystem::last_write_time(testing_support::FromUtf8(test.CopyPath()));
         std::string bytes = testing_support::ReadBytes(test.CopyPath());
         for (char& byte : bytes) byte = byte == 'x' ? 'y' : 'x';
         WriteBytes(test.CopyPath(), bytes);
         std::filesystem::last_write_time(testing_support::FromUtf8(test.CopyPath()), modified);
       }},
      {"the copy removed",
       [](const SkipContract& test) {
         std::filesystem::remove(testing_support::FromUtf8(test.CopyPath()));
       }},
  };
  Reserver reserver(AnHourFromNow);
  EXPECT_EQ(Pass(reserver), EntryStatus::Copied);
  EXPECT_EQ(Pass(reserver), EntryStatus::Unchanged);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make(*this);
    EXPECT_EQ(Pass(reserver), EntryStatus::Copied);
    EXPECT_EQ(testing_support::ReadBytes(CopyPath()), testing_support::ReadBytes(SourcePath()));
    EXPECT_EQ(Pass(reserver), EntryStatus::Unchanged);
  }
}

// The cache only ever saves work: the next run skips through it, and one it cannot read means
// copying again, never a failure. It is replaced whole, leaving nothing beside it.
TEST_F(SkipContract, TheCacheCarriesTheProofToTheNextRun) {
  const std::string cacheFolder = root / "cache";
  const std::string cacheFile = reserving::CopyCacheFile(cacheFolder, source, reserve);
  {
    Reserver firstRun(AnHourFromNow);
    EXPECT_EQ(Pass(firstRun), EntryStatus::Copied);
    EXPECT_TRUE(reserving::SaveCopyCache(cacheFile, firstRun.Known()));
  }
  EXPECT_EQ(testing_support::NamesIn(cacheFolder).size(), 1u);
  {
    Reserver nextRun(AnHourFromNow);
    reserving::LoadCopyCache(cacheFile, source, reserve, nextRun.Known());
    EXPECT_EQ(Pass(nextRun), EntryStatus::Unchanged);
  }
  testing_support::WriteBytes(cacheFile, "not a cache");
  Reserver damaged(AnHourFromNow);
  reserving::LoadCopyCache(cacheFile, source, reserve, damaged.Known());
  EXPECT_EQ(Pass(damaged), EntryStatus::Copied);
}

}  // namespace
