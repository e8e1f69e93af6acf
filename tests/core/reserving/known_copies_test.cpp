// What proves a known copy still identical, by the stamps a pass takes and what the reserve's
// storage tells of itself: a copy on a share that keeps no change time is trusted by its size,
// modification time and id where kept, and only where its source is proven by its change time.

#include "core/reserving/known_copies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "core/reserving/copy_cache.h"
#include "temp_folder.h"

namespace {

using platform::FileStamp;
using platform::StampFacts;
using platform::StorageFacts;
using platform::StorageKind;
using platform::UnknownTime;

constexpr std::int64_t Second = 1'000'000'000;
constexpr std::int64_t Day = 24 * 60 * 60 * Second;
// Passes begin long after every time of the stamps below.
constexpr std::int64_t PassStart = 400 * Day;

// Modified a day in, 0.7 s past the second; changed an hour later.
constexpr FileStamp Source{1, 0, 10, 5, Day + 700'000'000, Day + 3600 * Second};

// The copy as the reserve holds it: its source's time to the reserve's step, and its change
// time where the reserve keeps one.
FileStamp CopyOn(const StampFacts& reserve) {
  const std::int64_t modified =
      reserve.modifiedStep >= Second ? Source.modified / Second * Second : Source.modified;
  return {2, 0, 20, 5, modified, reserve.keepsChangeTime ? 300 * Day : UnknownTime};
}

const StorageFacts SshfsShare{StorageKind::NetworkShare, false, false, 0,
                              StampFacts{false, true, Second, false}};
const StorageFacts ShareWithIds{StorageKind::NetworkShare, false, false, 0,
                                StampFacts{false, true, Second, true}};
const StorageFacts ExfatStick{StorageKind::Removable, false, false, 0,
                              StampFacts{false, true, Second, false}};
// A share whose times are not known to move with every write.
const StorageFacts UnknownShare{StorageKind::NetworkShare, false, false, 0,
                                StampFacts{false, false, Second, false}};
const StorageFacts Ext4Disk{StorageKind::LocalDisk, true, false, 0,
                            StampFacts{true, true, Second, true}};

// The source as copied and as it stands now; the copy as installed and as it stands now.
struct Stamps {
  FileStamp source;
  FileStamp sourceNow;
  FileStamp installed;
  FileStamp copyNow;
};

struct Case {
  const char* name;
  StorageFacts reserve;
  std::function<void(Stamps&)> change;
  bool trusted;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

void Nothing(Stamps&) {}

class KnownCopyProof : public testing::TestWithParam<Case> {};

// The copy is learned as installed, then judged by the stamps of a later pass.
TEST_P(KnownCopyProof, TrustsACopyOnlyByWhatItsReserveKeeps) {
  const Case& c = GetParam();
  const FileStamp copy = CopyOn(c.reserve.stamps);
  Stamps stamps{Source, Source, copy, copy};
  c.change(stamps);
  const reserving::ReserveFacts facts = [&]() -> const StorageFacts& { return c.reserve; };
  reserving::KnownCopies known;
  known.BeginPass("source", "reserve", PassStart);
  reserving::CopyResult result;
  result.copied = true;
  result.source = stamps.source;
  result.copy = stamps.installed;
  known.Learn("a.pas", result, facts);
  known.EndPass();

  known.BeginPass("source", "reserve", PassStart + Day);
  EXPECT_EQ(known.StillIdentical("a.pas", {stamps.sourceNow, stamps.copyNow}, facts), c.trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownCopyProof,
    testing::Values(
        Case{"ShareCopyUntouched", SshfsShare, Nothing, true},
        Case{"ShareCopyRewrittenLater", SshfsShare,
             [](Stamps& s) { s.copyNow.modified += 90 * Day; }, false},
        Case{"ShareCopyOfAnotherSize", SshfsShare, [](Stamps& s) { s.copyNow.size = 6; }, false},
        // sshfs numbers files anew whenever the kernel forgets them.
        Case{"ShareCopyRenumbered", SshfsShare, [](Stamps& s) { s.copyNow.fileIdLow = 21; }, true},
        Case{"ShareWithIdsCopyReplaced", ShareWithIds, [](Stamps& s) { s.copyNow.fileIdLow = 21; },
             false},
        Case{"ShareMountedAnew", SshfsShare, [](Stamps& s) { s.copyNow.volume = 3; }, false},
        Case{"ShareCopyNowWithAChangeTime", SshfsShare,
             [](Stamps& s) { s.copyNow.changed = 300 * Day; }, false},
        Case{"ShareSourceChanged", SshfsShare, [](Stamps& s) { s.sourceNow.changed += Second; },
             false},
        // The source on a filesystem without a change time (exFAT, smbnetfs): no proof.
        Case{"SourceWithoutChangeTime", SshfsShare,
             [](Stamps& s) { s.source.changed = s.sourceNow.changed = UnknownTime; }, false},
        // A server that gives every upload its own time: a write in the same second would leave
        // the copy as it was seen.
        Case{"ShareCopyWithoutItsSourcesTime", SshfsShare,
             [](Stamps& s) { s.installed.modified = s.copyNow.modified = 300 * Day; }, false},
        Case{"StickWithoutChangeTime", ExfatStick, Nothing, false},
        Case{"UnknownShare", UnknownShare, Nothing, false},
        Case{"DiskCopyUntouched", Ext4Disk, Nothing, true},
        // The content rewritten, the size and time put back: only the change time tells.
        Case{"DiskCopyRewrittenWithItsTimeKept", Ext4Disk,
             [](Stamps& s) { s.copyNow.changed += Second; }, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A copy trusted by its size and time on a share is carried by the record to the next run.
TEST(KnownCopyRecord, CarriesACopyWithoutChangeTimeToTheNextRun) {
  const testing_support::TempFolder root;
  const std::string source = root / "source";
  std::filesystem::create_directory(source);
  // The record is read only as large as the copies of the folder's entries could make it.
  testing_support::WriteFile(source + "/a.pas", "bytes");
  const std::string cacheFile = reserving::CopyCacheFile(root / "cache", source, root / "reserve");
  const reserving::ReserveFacts facts = [&]() -> const StorageFacts& { return SshfsShare; };
  const FileStamp copy = CopyOn(SshfsShare.stamps);
  {
    reserving::KnownCopies known;
    known.BeginPass(source, root / "reserve", PassStart);
    reserving::CopyResult result;
    result.copied = true;
    result.source = Source;
    result.copy = copy;
    known.Learn("a.pas", result, facts);
    ASSERT_TRUE(reserving::SaveCopyCache(cacheFile, known));
  }
  reserving::KnownCopies next;
  reserving::LoadCopyCache(cacheFile, source, root / "reserve", next);
  next.BeginPass(source, root / "reserve", PassStart);
  EXPECT_TRUE(next.StillIdentical("a.pas", {Source, copy}, facts));
}

}  // namespace
