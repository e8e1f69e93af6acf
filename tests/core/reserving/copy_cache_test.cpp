// The record of copies kept between runs, read where it lies: a file whose sum is right yet whose
// numbers lead outside it is not trusted, and a run's passes over what it loaded keep what they
// prove and what they learn, and forget the rest.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/reserving/copy_cache.h"
#include "core/reserving/copy_image.h"
#include "core/reserving/crc32c.h"
#include "core/reserving/reserving.h"
#include "temp_folder.h"

namespace {

using reserving::CopyRecord;
using reserving::EntryStatus;
using reserving::StoredHeader;
using reserving::StoredNameEnd;
using reserving::StoredSlot;
using reserving::StoredSum;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;

// Sources modified a day ago, and passes that begin a minute from now: every copy is trusted.
class CopyCacheRun : public testing::Test {
 public:
  CopyCacheRun() { MakeFolder(source); }

  void MakeOldSource(const std::string& name, const std::string& content = "original") {
    const std::string path = source + "/" + name;
    WriteFile(path, content);
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 24 * 60 * 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // Each entry's name and what a pass told of it.
  std::map<std::string, EntryStatus> Pass(reserving::Reserver& run) {
    std::map<std::string, EntryStatus> reported;
    run.RunPass(source, reserve, "pas", [&](const reserving::EntryOutcome& outcome) {
      reported[std::filesystem::path(outcome.path).filename()] = outcome.status;
    });
    return reported;
  }

  // A run that copies a.pas, b.pas and c.pas and leaves its record.
  void RecordThreeCopies() {
    for (const char* name : {"a.pas", "b.pas", "c.pas"}) MakeOldSource(name);
    reserving::Reserver run{clock};
    Pass(run);
    ASSERT_TRUE(reserving::SaveCopyCache(cacheFile, run.Known()));
  }

  TempFolder root;
  const std::string source = root / "source";
  const std::string reserve = root / "reserve";
  const std::string cacheFile = reserving::CopyCacheFile(root / "cache", source, reserve);
  std::function<std::int64_t()> clock = [] {
    return (std::int64_t{std::time(nullptr)} + 60) * NanosecondsPerSecond;
  };
};

// The record's parts, to change one and sum the file again as a run would have written it.
struct Parts {
  explicit Parts(std::string file) : bytes(std::move(file)) {
    std::memcpy(&header, bytes.data(), sizeof header);
    records = sizeof header + reserving::PaddedTo8(header.pairSize);
    nameEnds = records + header.count * sizeof(CopyRecord);
    table = nameEnds + header.count * sizeof(StoredNameEnd);
  }

  CopyRecord Record(std::size_t number) const {
    CopyRecord record;
    std::memcpy(&record, bytes.data() + records + number * sizeof record, sizeof record);
    return record;
  }
  void SetRecord(std::size_t number, const CopyRecord& record) {
    std::memcpy(bytes.data() + records + number * sizeof record, &record, sizeof record);
  }
  StoredNameEnd NameEnd(std::size_t number) const {
    StoredNameEnd end;
    std::memcpy(&end, bytes.data() + nameEnds + number * sizeof end, sizeof end);
    return end;
  }
  void SetNameEnd(std::size_t number, StoredNameEnd end) {
    std::memcpy(bytes.data() + nameEnds + number * sizeof end, &end, sizeof end);
  }
  void SetSlot(std::size_t slot, StoredSlot value) {
    std::memcpy(bytes.data() + table + slot * sizeof value, &value, sizeof value);
  }

  std::string Summed() {
    std::memcpy(bytes.data(), &header, sizeof header);
    reserving::Crc32c sum;
    sum.Add(std::string_view(bytes).substr(0, bytes.size() - sizeof(StoredSum)));
    const StoredSum value = sum.Value();
    std::memcpy(bytes.data() + bytes.size() - sizeof value, &value, sizeof value);
    return bytes;
  }

  std::string bytes;
  StoredHeader header;
  std::size_t records;
  std::size_t nameEnds;
  std::size_t table;
};

struct Forgery {
  const char* name;
  std::function<void(Parts&)> make;
  std::size_t copiesTaken;
};

class CopyCacheForged : public CopyCacheRun, public testing::WithParamInterface<Forgery> {};

TEST_P(CopyCacheForged, IsTrustedOnlyWhenEveryNumberLeadsInsideIt) {
  RecordThreeCopies();
  Parts parts(ReadFile(cacheFile));
  GetParam().make(parts);
  WriteFile(cacheFile, parts.Summed());

  reserving::Reserver run{clock};
  reserving::LoadCopyCache(cacheFile, source, reserve, run.Known());
  EXPECT_EQ(run.Known().Size(), GetParam().copiesTaken);
  const EntryStatus expected =
      GetParam().copiesTaken == 0 ? EntryStatus::Copied : EntryStatus::Unchanged;
  EXPECT_EQ(Pass(run), (std::map<std::string, EntryStatus>{
                           {"a.pas", expected}, {"b.pas", expected}, {"c.pas", expected}}));
}

INSTANTIATE_TEST_SUITE_P(
    Layout, CopyCacheForged,
    testing::Values(
        // The forging itself keeps a good file good.
        Forgery{"SummedAgainUnchanged", [](Parts&) {}, 3},
        Forgery{"CountOneMore", [](Parts& parts) { ++parts.header.count; }, 0},
        Forgery{"CountOneLess", [](Parts& parts) { --parts.header.count; }, 0},
        Forgery{"NamesLongerThanTheFile", [](Parts& parts) { parts.header.namesSize += 8; }, 0},
        Forgery{"TableOfAnotherSize", [](Parts& parts) { parts.header.slotCount *= 2; }, 0},
        Forgery{"SlotPastTheRecords",
                [](Parts& parts) {
                  for (std::size_t slot = 0; slot < parts.header.slotCount; ++slot) {
                    parts.SetSlot(slot, 0xffffffff);
                  }
                },
                0},
        // One past the last record, in the place of a slot that named one.
        Forgery{"SlotJustPastTheRecords",
                [](Parts& parts) {
                  for (std::size_t slot = 0; slot < parts.header.slotCount; ++slot) {
                    StoredSlot value;
                    std::memcpy(&value, parts.bytes.data() + parts.table + slot * sizeof value,
                                sizeof value);
                    if (value == 1) parts.SetSlot(slot, parts.header.count + 1);
                  }
                },
                0},
        // With no empty slot, a name not recorded would be looked for forever.
        Forgery{"TableWithoutAnEmptySlot",
                [](Parts& parts) {
                  for (std::size_t slot = 0; slot < parts.header.slotCount; ++slot) {
                    parts.SetSlot(slot, 1 + slot % parts.header.count);
                  }
                },
                0},
        Forgery{"NameRunningPastItsBlock",
                [](Parts& parts) { parts.SetNameEnd(2, parts.NameEnd(2) + 1); }, 0},
        // Each name begins where the one before it ended: one ending before that would make the
        // two overlap.
        Forgery{"NameEndingBeforeTheOneBefore",
                [](Parts& parts) { parts.SetNameEnd(1, parts.NameEnd(0) - 1); }, 0},
        Forgery{"EmptyName", [](Parts& parts) { parts.SetNameEnd(0, 0); }, 0},
        Forgery{"NameWithAPathDelimiter",
                [](Parts& parts) { parts.bytes[parts.bytes.size() - sizeof(StoredSum) - 2] = '/'; },
                0},
        Forgery{"TimeNotKnown",
                [](Parts& parts) {
                  CopyRecord record = parts.Record(1);
                  record.copyModified = platform::UnknownTime;
                  parts.SetRecord(1, record);
                },
                0}),
    [](const testing::TestParamInfo<Forgery>& info) { return info.param.name; });

// A damaged byte anywhere, in the stamps as in the names, costs the whole record.
TEST_F(CopyCacheRun, AByteChangedWithoutTheSumIsNotTrusted) {
  RecordThreeCopies();
  const std::string good = ReadFile(cacheFile);
  const Parts parts(good);
  for (const std::size_t at :
       {parts.records + offsetof(CopyRecord, source) + offsetof(platform::FileStamp, modified),
        parts.nameEnds, parts.table, good.size() - sizeof(StoredSum) - 1}) {
    SCOPED_TRACE(at);
    std::string damaged = good;
    damaged[at] ^= 1;
    WriteFile(cacheFile, damaged);
    reserving::KnownCopies loaded;
    reserving::LoadCopyCache(cacheFile, source, reserve, loaded);
    EXPECT_EQ(loaded.Size(), 0u);
  }
}

// The top bits of two 8-byte words, in two records: a sum that multiplies word by word carries a
// change of the top bit unchanged to its end, where the second one undoes it. Summed again, the
// same record is trusted: it is the sum alone that refuses it.
TEST_F(CopyCacheRun, TwoTopBitsFlippedInDifferentWordsAreNotTrusted) {
  RecordThreeCopies();
  Parts parts(ReadFile(cacheFile));
  for (const std::size_t record : {0, 1}) {
    const std::size_t word = parts.records + record * sizeof(CopyRecord) +
                             offsetof(CopyRecord, source) +
                             offsetof(platform::FileStamp, fileIdHigh);
    ASSERT_EQ(word % 8, 0u);
    parts.bytes[word + 7] ^= '\x80';
  }
  const auto loaded = [&](const std::string& bytes) {
    WriteFile(cacheFile, bytes);
    reserving::KnownCopies known;
    reserving::LoadCopyCache(cacheFile, source, reserve, known);
    return known.Size();
  };

  EXPECT_EQ(loaded(parts.bytes), 0u);
  EXPECT_EQ(loaded(parts.Summed()), 3u);
}

// The passes of one run (zarvok-reserve --every) over what it loaded: a copy made again is
// trusted as made, files that left are forgotten, what is left of the record goes on serving
// once most of it is gone, and the record written at the end holds all that is known.
TEST_F(CopyCacheRun, PassesOfOneRunKeepWhatTheyProveAndLearn) {
  RecordThreeCopies();
  MakeOldSource("d.pas");
  reserving::Reserver run{clock};
  reserving::LoadCopyCache(cacheFile, source, reserve, run.Known());
  ASSERT_EQ(run.Known().Size(), 3u);
  MakeOldSource("a.pas", "changed");

  EXPECT_EQ(Pass(run), (std::map<std::string, EntryStatus>{{"a.pas", EntryStatus::Copied},
                                                           {"b.pas", EntryStatus::Unchanged},
                                                           {"c.pas", EntryStatus::Unchanged},
                                                           {"d.pas", EntryStatus::Copied}}));
  EXPECT_EQ(run.Known().Size(), 4u);
  EXPECT_EQ(Pass(run), (std::map<std::string, EntryStatus>{{"a.pas", EntryStatus::Unchanged},
                                                           {"b.pas", EntryStatus::Unchanged},
                                                           {"c.pas", EntryStatus::Unchanged},
                                                           {"d.pas", EntryStatus::Unchanged}}));
  std::filesystem::remove(source + "/b.pas");
  std::filesystem::remove(source + "/c.pas");
  const std::map<std::string, EntryStatus> left{{"a.pas", EntryStatus::Unchanged},
                                                {"d.pas", EntryStatus::Unchanged}};
  EXPECT_EQ(Pass(run), left);
  EXPECT_EQ(run.Known().Size(), 2u);
  EXPECT_EQ(Pass(run), left);
  ASSERT_TRUE(reserving::SaveCopyCache(cacheFile, run.Known()));

  reserving::Reserver nextRun{clock};
  reserving::LoadCopyCache(cacheFile, source, reserve, nextRun.Known());
  EXPECT_EQ(nextRun.Known().Size(), 2u);
  EXPECT_EQ(Pass(nextRun), left);
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "changed");
}

// A run that makes every copy again, as after a build touched every source, keeps what it learns
// in the record it loaded, and the next run trusts it; a copy that failed is not trusted, until
// made again.
TEST_F(CopyCacheRun, ARunThatCopiesEverythingAgainKeepsItInTheRecord) {
  RecordThreeCopies();
  reserving::Reserver run{clock};
  reserving::LoadCopyCache(cacheFile, source, reserve, run.Known());
  for (const char* name : {"a.pas", "b.pas", "c.pas"}) MakeOldSource(name, "changed");
  std::filesystem::remove(reserve + "/b.pas");
  MakeFolder(reserve + "/b.pas");
  const auto all = [](EntryStatus a, EntryStatus b, EntryStatus c) {
    return std::map<std::string, EntryStatus>{{"a.pas", a}, {"b.pas", b}, {"c.pas", c}};
  };
  using enum EntryStatus;

  EXPECT_EQ(Pass(run), all(Copied, Failed, Copied));
  EXPECT_EQ(run.Known().Size(), 2u);
  std::filesystem::remove(reserve + "/b.pas");
  EXPECT_EQ(Pass(run), all(Unchanged, Copied, Unchanged));
  EXPECT_EQ(run.Known().Size(), 3u);
  ASSERT_TRUE(reserving::SaveCopyCache(cacheFile, run.Known()));

  reserving::Reserver nextRun{clock};
  reserving::LoadCopyCache(cacheFile, source, reserve, nextRun.Known());
  EXPECT_EQ(Pass(nextRun), all(Unchanged, Unchanged, Unchanged));
  EXPECT_EQ(ReadFile(reserve + "/b.pas"), "changed");
}

}  // namespace
