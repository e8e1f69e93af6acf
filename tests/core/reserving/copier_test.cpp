// What the copier and a pass's copies decide, over a platform of their own that keeps its files
// in memory: the order of the reports, the batches and their flushes, the retry after a lack of
// room, the rules of a copy, the replaced copies held, repeated names, case clashes and runs of
// stamps. No file is touched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/reserving/copier.h"
#include "core/reserving/known_copies.h"
#include "core/reserving/pass_copies.h"
#include "platform/error.h"
#include "platform/folder.h"
#include "platform/reserve_storage.h"

namespace {

using platform::Error;
using platform::FileStamp;
using platform::Operation;
using platform::PreparedCopy;
using platform::SourceFile;
using platform::Standing;
using platform::StorageFacts;
using reserving::Copier;
using reserving::CopyResult;
using Events = std::vector<std::string>;

// The codes the fake gives for a full disk, and for a refusal of any kind.
constexpr int NoRoom = 28;
constexpr int NotPermitted = 1;

// A source file of the fake, and what copying it meets.
struct FakeFile {
  bool regular = true;
  Standing standing = Standing::Nothing;
  bool changesWhileCopied = false;
  std::int64_t written = 1;  // bytes its copy leaves to be written
  int writeFailures = 0;     // so many writes fail for lack of room before one goes through
  bool openFails = false;
  bool flushFails = false;
  bool installFails = false;
  // So many makings of its copy's file fail, as an sftp server out of open files refuses them
  // (EPERM), before one goes through.
  int createFailures = 0;
  bool closeFails = false;
  unsigned permissions = 0600;
  std::optional<unsigned> keptPermissions =
      std::nullopt;  // as the storage shows them once its copy is closed
};

FileStamp StampOf(const std::string& name, std::int64_t changed = 1'000'000'000) {
  return {1, 0, std::hash<std::string>{}(name), 5, 1'000'000'000, changed};
}

// Tells what is done, in order, as events: "flush a b", "install a", "hold a" and so on; the
// tests add the reports.
class FakeStorage final : public platform::ReserveStorage {
 public:
  FakeStorage(StorageFacts facts, Events& events) : facts_(facts), events_(events) {}

  std::map<std::string, FakeFile> files;
  bool caseBlind = false;
  std::optional<Error> folderFlushFailure;
  std::optional<Error> releaseFailure;
  std::vector<std::size_t> stampRuns;  // how many names each call of StampPairs asked for
  std::set<std::string> changedSince;  // sources whose stamps changed since the last pass

  bool NamesDifferingInCaseAreOne() override { return caseBlind; }
  const StorageFacts& Facts() override { return facts_; }

  std::vector<platform::StampPair> StampPairs(const platform::Folder&,
                                              std::span<const std::string> names,
                                              std::span<const FileStamp>) override {
    stampRuns.push_back(names.size());
    std::vector<platform::StampPair> pairs;
    for (const std::string& name : names) {
      pairs.push_back(
          {changedSince.contains(name) ? StampOf(name, 2) : StampOf(name), CopyStampOf(name)});
    }
    return pairs;
  }

  std::unique_ptr<SourceFile> OpenSource(const platform::Folder&,
                                         const std::string& name) override {
    const FakeFile& file = files.at(name);
    if (file.openFails) throw Error(Operation::ReadSource, "source/" + name, 5);
    auto source = std::make_unique<SourceFile>();
    source->regular = file.regular;
    source->stamp = StampOf(name);
    return source;
  }

  Standing WhatStands(const std::string& name, const SourceFile&) override {
    return files.at(name).standing;
  }

  std::unique_ptr<PreparedCopy> WriteCopy(std::unique_ptr<SourceFile>, const std::string& name,
                                          bool replacing, bool closedBeforeInstall) override {
    FakeFile& file = files.at(name);
    if (file.createFailures > 0) {
      --file.createFailures;
      events_.push_back("cannot create " + name);
      throw Error(Operation::CreateCopy, "reserve", NotPermitted);
    }
    if (file.writeFailures > 0) {
      --file.writeFailures;
      events_.push_back("no room for " + name);
      throw Error(Operation::WriteCopy, "reserve/" + name, NoRoom);
    }
    events_.push_back("write " + name + (replacing ? " replacing" : "") +
                      (closedBeforeInstall ? " named" : ""));
    auto copy = std::make_unique<PreparedCopy>();
    copy->name = name;
    copy->replacing = replacing;
    copy->sourcePermissions = file.permissions;
    copy->sourceAfter = file.changesWhileCopied ? StampOf(name, 2) : StampOf(name);
    copy->written = file.written;
    return copy;
  }

  void StartFlush(std::vector<PreparedCopy*> copies) override {
    std::string event = "flush";
    for (PreparedCopy* copy : copies) {
      event += " " + copy->name;
      if (files.at(copy->name).flushFails) {
        copy->failure = Error(Operation::FlushCopy, "reserve/" + copy->name, 5);
      }
    }
    events_.push_back(event);
  }

  void FinishFlush() override {}

  void CloseCopy(PreparedCopy& copy) override {
    const FakeFile& file = files.at(copy.name);
    events_.push_back("close " + copy.name);
    if (file.closeFails) throw Error(Operation::FlushCopy, "reserve/" + copy.name, 5);
  }

  platform::InstalledCopy Install(std::unique_ptr<PreparedCopy> copy, bool holdReplaced) override {
    const FakeFile& file = files.at(copy->name);
    if (file.installFails) throw Error(Operation::InstallCopy, "reserve/" + copy->name, 1);
    events_.push_back("install " + copy->name + (holdReplaced ? " holding" : ""));
    return {CopyStampOf(copy->name), file.keptPermissions};
  }

  void ReleaseReplaced(std::size_t) override { events_.push_back("release"); }
  std::optional<Error> FinishReleases() override { return releaseFailure; }

  std::optional<Error> FlushFolder() override {
    events_.push_back("flush folder");
    return folderFlushFailure;
  }

  bool LacksRoom(const Error& failure) const override { return failure.Code() == NoRoom; }

 private:
  static FileStamp CopyStampOf(const std::string& name) {
    FileStamp copy = StampOf(name);
    copy.fileIdLow += 1;
    return copy;
  }

  StorageFacts facts_;
  Events& events_;
};

// Room for open files that makes batches of `copies` copies.
std::size_t RoomFor(std::size_t copies) { return 8 + 3 * copies; }

StorageFacts Batching(std::size_t copies, bool discards = false,
                      platform::StorageKind kind = platform::StorageKind::LocalDisk) {
  return {kind, true, discards, RoomFor(copies)};
}

StorageFacts OnShare(std::size_t copies) {
  return Batching(copies, false, platform::StorageKind::NetworkShare);
}

// Neither folder is opened: the fake storage never looks at them.
const platform::Folder& NoFolder() {
  static const platform::Folder folder = platform::Folder::Open("/nonexistent/zarvok-fake");
  return folder;
}

// A copier over a fake storage, with the reports among the storage's events.
class CopierTest : public testing::Test {
 protected:
  void Use(StorageFacts facts) { storage_ = std::make_unique<FakeStorage>(facts, events_); }

  FakeStorage& Storage() { return *storage_; }

  // Copies the files named, "-" standing for an entry skipped, and finishes.
  std::optional<Error> Run(const std::vector<std::string>& names) {
    Copier copies(NoFolder(), *storage_, [&](std::size_t entry, const CopyResult* result) {
      std::string event = "report " + std::to_string(entry);
      if (result != nullptr && result->copied) event += " copied";
      if (result != nullptr && result->skipped) event += " skipped";
      if (result != nullptr && result->failure)
        event += std::string(": ") + result->failure->what();
      events_.push_back(event);
      if (result != nullptr) results_.push_back(*result);
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "-") {
        copies.Skip(i);
      } else {
        if (!storage_->files.contains(names[i])) storage_->files[names[i]] = {};
        copies.Copy(i, NoFolder(), names[i]);
      }
    }
    return copies.Finish();
  }

  Events events_;
  std::vector<CopyResult> results_;
  std::unique_ptr<FakeStorage> storage_;
};

// A batch is flushed while the next one is copied, and installed and reported, in list order,
// only once the next one is handed over or the copies finish.
TEST_F(CopierTest, ReportsInListOrderOnceEachBatchIsFlushedAndInstalled) {
  Use(Batching(2));
  EXPECT_FALSE(Run({"a", "-", "b", "c", "-", "d", "e"}));
  EXPECT_EQ(events_, (Events{"write a",   "write b",         "flush a b",       "write c",
                             "write d",   "flush c d",       "install a",       "report 0 copied",
                             "report 1",  "install b",       "report 2 copied", "release",
                             "write e",   "flush e",         "install c",       "report 3 copied",
                             "report 4",  "install d",       "report 5 copied", "release",
                             "install e", "report 6 copied", "release",         "flush folder"}));
}

// Where each copy is flushed on its own, nothing waits: each is installed and reported at once.
TEST_F(CopierTest, WhereEachCopyIsFlushedOnItsOwnEachIsReportedAtOnce) {
  Use({.flushesBatches = false, .openFileRoom = RoomFor(100)});
  EXPECT_FALSE(Run({"a", "-", "b"}));
  EXPECT_EQ(events_, (Events{"write a", "flush a", "install a", "report 0 copied", "release",
                             "report 1", "write b", "flush b", "install b", "report 2 copied",
                             "release", "flush folder"}));
}

struct BatchCase {
  const char* name;
  std::size_t roomFor;       // copies a batch holds
  std::int64_t writtenEach;  // bytes each copy leaves to be written
  std::size_t skipsAfterFirst;
  std::size_t copies;
  std::vector<std::size_t> flushed;  // the entries of each batch flushed, in order
  platform::StorageKind kind = platform::StorageKind::LocalDisk;
};

class CopierBatchTest : public CopierTest, public testing::WithParamInterface<BatchCase> {};

// A batch is handed over once it holds as many copies as the open files leave room for, a GiB
// written, or 4096 entries.
TEST_P(CopierBatchTest, ABatchIsHandedOverWhenItIsFull) {
  const BatchCase& batch = GetParam();
  Use(Batching(batch.roomFor, false, batch.kind));
  std::vector<std::string> names{"f0"};
  for (std::size_t i = 0; i < batch.skipsAfterFirst; ++i) names.push_back("-");
  for (std::size_t i = 1; i < batch.copies; ++i) names.push_back("f" + std::to_string(i));
  for (const std::string& name : names) {
    if (name != "-") Storage().files[name].written = batch.writtenEach;
  }
  EXPECT_FALSE(Run(names));
  std::vector<std::size_t> flushed;
  for (const std::string& event : events_) {
    if (!event.starts_with("flush ") || event == "flush folder") continue;
    flushed.push_back(static_cast<std::size_t>(std::count(event.begin(), event.end(), ' ')));
  }
  EXPECT_EQ(flushed, batch.flushed);
  EXPECT_EQ(results_.size(), batch.copies);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CopierBatchTest,
    testing::Values(
        BatchCase{"Copies", 3, 1, 0, 7, {3, 3, 1}},
        BatchCase{"OneCopyWhereFewFilesMayOpen", 0, 1, 0, 3, {1, 1, 1}},
        BatchCase{"MostCopies", 2000, 1, 0, 1025, {1024, 1}},
        // A server may hold no more than its own limit of files open for us.
        BatchCase{
            "MostCopiesOnAShare", 2000, 1, 0, 40, {16, 16, 8}, platform::StorageKind::NetworkShare},
        BatchCase{"CopiesOnAShare", 3, 1, 0, 4, {3, 1}, platform::StorageKind::NetworkShare},
        BatchCase{"Removable", 2000, 1, 0, 1025, {1024, 1}, platform::StorageKind::Removable},
        BatchCase{"Bytes", 100, std::int64_t{400} << 20, 0, 5, {3, 2}},
        // The skipped entries count, the copy among them alone.
        BatchCase{"Entries", 100, 1, 4095, 2, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Installing the copies waiting makes room; it is tried once, and only where copies wait.
TEST_F(CopierTest, ALackOfRoomIsMetAgainOnceAfterInstallingTheCopiesWaiting) {
  Use(Batching(10));
  Storage().files["a"].writeFailures = 1;  // nothing waits yet: no retry
  Storage().files["c"].writeFailures = 1;
  Storage().files["d"].writeFailures = 2;
  EXPECT_FALSE(Run({"a", "b", "c", "d"}));
  EXPECT_EQ(events_, (Events{"no room for a", "report 0: No space left on device", "write b",
                             "no room for c", "flush b", "install b", "report 1 copied", "release",
                             "write c", "no room for d", "flush c", "install c", "report 2 copied",
                             "release", "no room for d", "report 3: No space left on device",
                             "flush folder"}));
}

// On a share each copy is closed, and its close checked, before it takes its name: a server may
// write a file only at its close and refuse to rename one still open. A copy whose close fails is
// never installed.
TEST_F(CopierTest, OnAShareEachCopyIsClosedBeforeItIsInstalled) {
  Use(OnShare(2));
  Storage().files["b"].closeFails = true;
  EXPECT_FALSE(Run({"a", "b", "c"}));
  EXPECT_EQ(events_, (Events{"write a named", "write b named", "flush a b", "write c named",
                             "flush c", "close a", "install a", "report 0 copied", "close b",
                             "report 1: Input/output error", "release", "close c", "install c",
                             "report 2 copied", "release", "flush folder"}));
}

// A server out of open files refuses a new one with any error: on a share, a copy whose file
// cannot be made while copies wait is tried once more after installing them. Elsewhere only a
// lack of room is met so.
TEST_F(CopierTest, OnAShareAFailureToMakeACopyIsMetAgainOnceAfterInstallingTheCopiesWaiting) {
  Use(OnShare(10));
  Storage().files["a"].createFailures = 1;  // nothing waits yet: no retry
  Storage().files["c"].createFailures = 1;
  Storage().files["d"].createFailures = 2;
  EXPECT_FALSE(Run({"a", "b", "c", "d"}));
  EXPECT_EQ(events_,
            (Events{"cannot create a", "report 0: Operation not permitted", "write b named",
                    "cannot create c", "flush b", "close b", "install b", "report 1 copied",
                    "release", "write c named", "cannot create d", "flush c", "close c",
                    "install c", "report 2 copied", "release", "cannot create d",
                    "report 3: Operation not permitted", "flush folder"}));

  events_.clear();
  Use(Batching(10));
  Storage().files["a"].createFailures = 0;
  Storage().files["b"].createFailures = 1;
  EXPECT_FALSE(Run({"a", "b"}));
  EXPECT_EQ(events_,
            (Events{"write a", "cannot create b", "flush a", "install a", "report 0 copied",
                    "report 1: Operation not permitted", "release", "flush folder"}));
}

struct PermissionCase {
  const char* name;
  unsigned source;
  std::optional<unsigned> kept;
  std::string report;
};

class CopierPermissionTest : public CopierTest,
                             public testing::WithParamInterface<PermissionCase> {};

// A share that ignores the permissions given (rclone) must not open a copy wider than its source
// unseen: the copy, installed, fails with the reason, and is not known as copied, so that the
// next pass copies and tells it again.
TEST_P(CopierPermissionTest, ACopyWiderThanItsSourceFails) {
  Use(OnShare(2));
  Storage().files["a"].permissions = GetParam().source;
  Storage().files["a"].keptPermissions = GetParam().kept;
  EXPECT_FALSE(Run({"a"}));
  EXPECT_EQ(events_, (Events{"write a named", "flush a", "close a", "install a",
                             "report 0" + GetParam().report, "release", "flush folder"}));
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].copied, !results_[0].failure);
  if (results_[0].failure) {
    EXPECT_EQ(results_[0].failure->Op(), Operation::InstallCopy);
    EXPECT_EQ(results_[0].failure->Path(), "/nonexistent/zarvok-fake/a");
    EXPECT_FALSE(results_[0].copy);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kept, CopierPermissionTest,
    testing::Values(
        PermissionCase{"AsGiven", 0640, 0640, " copied"},
        PermissionCase{"Narrower", 0644, 0600, " copied"},
        PermissionCase{"NotShown", 0600, std::nullopt, " copied"},
        PermissionCase{"ReadableByOthers", 0600, 0644,
                       ": the reserve folder keeps the copy open to more users than its source "
                       "(0644 for 0600)"},
        // Narrower for others does not make up for the group's.
        PermissionCase{"WiderForTheGroup", 0604, 0640,
                       ": the reserve folder keeps the copy open to more users than its source "
                       "(0640 for 0604)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RuleCase {
  const char* name;
  FakeFile file;
  std::string report;
  Operation operation;
  std::string path;
};

class CopierRuleTest : public CopierTest, public testing::WithParamInterface<RuleCase> {};

// The rules every platform's copies keep, in one wording; a copy refused is never installed.
TEST_P(CopierRuleTest, ACopyIsRefusedByTheRules) {
  Use(Batching(10));
  Storage().files["a"] = GetParam().file;
  EXPECT_FALSE(Run({"a", "b"}));
  ASSERT_EQ(results_.size(), 2u);
  const CopyResult& refused = results_[0];
  EXPECT_FALSE(refused.copied);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->Op(), GetParam().operation);
  EXPECT_EQ(refused.failure->Path(), GetParam().path);
  const auto report = std::find_if(events_.begin(), events_.end(), [](const std::string& event) {
    return event.starts_with("report 0");
  });
  ASSERT_NE(report, events_.end());
  EXPECT_EQ(*report, GetParam().report);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "install a"), 0);
  EXPECT_TRUE(results_[1].copied);
}

INSTANTIATE_TEST_SUITE_P(Rules, CopierRuleTest,
                         testing::Values(RuleCase{"NotARegularFile",
                                                  {.regular = false},
                                                  "report 0 skipped: not a regular file",
                                                  Operation::ReadSource,
                                                  "/nonexistent/zarvok-fake/a"},
                                         RuleCase{
                                             "TheSourceItself",
                                             {.standing = Standing::TheSource},
                                             "report 0: source and destination are the same file",
                                             Operation::WriteCopy,
                                             "/nonexistent/zarvok-fake/a"},
                                         RuleCase{"ChangedWhileCopied",
                                                  {.changesWhileCopied = true},
                                                  "report 0: source changed while being copied",
                                                  Operation::ReadSource,
                                                  "/nonexistent/zarvok-fake/a"},
                                         RuleCase{"UnreadableSource",
                                                  {.openFails = true},
                                                  "report 0: Input/output error",
                                                  Operation::ReadSource,
                                                  "source/a"},
                                         RuleCase{"FlushFailing",
                                                  {.flushFails = true},
                                                  "report 0: Input/output error",
                                                  Operation::FlushCopy,
                                                  "reserve/a"},
                                         RuleCase{"InstallFailing",
                                                  {.installFails = true},
                                                  "report 0: Operation not permitted",
                                                  Operation::InstallCopy,
                                                  "reserve/a"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HoldCase {
  const char* name;
  bool discards;
  Standing standing;
  std::string written;
  std::string installed;
};

class CopierHoldTest : public CopierTest, public testing::WithParamInterface<HoldCase> {};

// Only where freeing waits for discards, and only a copy that replaces another.
TEST_P(CopierHoldTest, ReplacedCopiesAreHeldWhereFreesWaitForDiscards) {
  Use(Batching(10, GetParam().discards));
  Storage().files["a"].standing = GetParam().standing;
  EXPECT_FALSE(Run({"a"}));
  EXPECT_EQ(events_, (Events{GetParam().written, "flush a", GetParam().installed, "report 0 copied",
                             "release", "flush folder"}));
}

INSTANTIATE_TEST_SUITE_P(Facts, CopierHoldTest,
                         testing::Values(HoldCase{"Discarding", true, Standing::Other,
                                                  "write a replacing", "install a holding"},
                                         HoldCase{"DiscardingNew", true, Standing::Nothing,
                                                  "write a", "install a"},
                                         HoldCase{"NotDiscarding", false, Standing::Other,
                                                  "write a replacing", "install a"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder is made durable only when something was installed, and its failure is told before
// that of a replaced copy's release.
TEST_F(CopierTest, FinishTellsTheFolderBeforeTheReleases) {
  Use(Batching(10));
  Storage().files["a"].installFails = true;
  Storage().releaseFailure = Error(Operation::ReleaseReplaced, "reserve/old", 5);
  std::optional<Error> failure = Run({"a"});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Path(), "reserve/old");
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "flush folder"), 0);

  events_.clear();
  results_.clear();
  Storage().files["a"].installFails = false;
  Storage().folderFlushFailure = Error(Operation::FlushFolder, "reserve", 5);
  failure = Run({"a"});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Op(), Operation::FlushFolder);
}

// A report that throws ends the copies: those not installed are dropped, and what was installed
// still has its entry made durable.
TEST_F(CopierTest, AReportThatThrowsLeavesTheInstalledDurable) {
  Use(Batching(2));
  for (const char* name : {"a", "b", "c"}) Storage().files[name] = {};
  {
    Copier copies(NoFolder(), Storage(), [&](std::size_t entry, const CopyResult*) {
      events_.push_back("report " + std::to_string(entry));
      if (entry == 0) throw std::runtime_error("report failed");
    });
    copies.Copy(0, NoFolder(), "a");
    copies.Copy(1, NoFolder(), "b");
    EXPECT_THROW(
        {
          copies.Copy(2, NoFolder(), "c");
          (void)copies.Finish();
        },
        std::runtime_error);
  }
  EXPECT_EQ(events_, (Events{"write a", "write b", "flush a b", "write c", "flush c", "install a",
                             "report 0", "flush folder"}));
}

// A pass's copies over the fake: the outcomes as a pass reports them.
class PassCopiesTest : public testing::Test {
 protected:
  PassCopiesTest() : storage_(Batching(1000), events_) {}

  std::vector<std::string> Run(const reserving::FileList& list,
                               const std::vector<std::uint32_t>& firstListed) {
    for (const std::string& path : list) storage_.files.try_emplace(path);
    std::vector<std::string> outcomes;
    const reserving::OutcomeSink sink = [&](const reserving::EntryOutcome& outcome) {
      static const char* const Statuses[] = {"copied", "unchanged", "skipped", "failed"};
      std::string told = outcome.path + " " + Statuses[static_cast<int>(outcome.status)];
      if (outcome.failure != nullptr) told += std::string(": ") + outcome.failure->what();
      outcomes.push_back(told);
    };
    known_.BeginPass("source", "reserve", std::int64_t{1} << 62);
    EXPECT_FALSE(
        reserving::PassCopies(list, firstListed, NoFolder(), NoFolder(), storage_, known_, sink)
            .Run());
    known_.EndPass();
    return outcomes;
  }

  Events events_;
  FakeStorage storage_;
  reserving::KnownCopies known_;
};

// A name listed again is reported as its first listing went, and copied once.
TEST_F(PassCopiesTest, RepeatsAreReportedAsTheirFirstListing) {
  storage_.files["b"].installFails = true;
  EXPECT_EQ(Run({"a", "b", "a", "b"}, {0, 1, 0, 1}),
            (std::vector<std::string>{"a copied", "b failed: Operation not permitted",
                                      "a unchanged", "b failed: Operation not permitted"}));
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "write a"), 1);
}

// Where the reserve holds names differing in case as one, the later name fails, naming the
// first, and is never copied; elsewhere both are copied.
TEST_F(PassCopiesTest, ACaseClashFailsTheLaterName) {
  storage_.caseBlind = true;
  EXPECT_EQ(Run({"A.pas", "a.pas", "a.pas"}, {0, 1, 1}),
            (std::vector<std::string>{
                "A.pas copied", "a.pas failed: the reserve folder cannot hold it apart from A.pas",
                "a.pas failed: the reserve folder cannot hold it apart from A.pas"}));
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "write a.pas"), 0);

  storage_.caseBlind = false;
  known_ = {};
  EXPECT_EQ(Run({"A.pas", "a.pas"}, {0, 1}),
            (std::vector<std::string>{"A.pas copied", "a.pas copied"}));
}

// Known copies are stamped a run of 512 entries at a time, and one whose source and copy are as
// they were is not copied again.
TEST_F(PassCopiesTest, KnownCopiesAreStampedARunAtATime) {
  reserving::FileList list;
  std::vector<std::uint32_t> firstListed;
  for (std::uint32_t i = 0; i < 600; ++i) {
    list.push_back("f" + std::to_string(i));
    firstListed.push_back(i);
  }
  Run(list, firstListed);
  EXPECT_EQ(storage_.stampRuns, (std::vector<std::size_t>{0, 0}));

  events_.clear();
  storage_.changedSince = {"f3", "f599"};
  const std::vector<std::string> outcomes = Run(list, firstListed);
  EXPECT_EQ(storage_.stampRuns, (std::vector<std::size_t>{0, 0, 512, 88}));
  EXPECT_EQ(outcomes.at(0), "f0 unchanged");
  EXPECT_EQ(outcomes.at(3), "f3 copied");
  EXPECT_EQ(outcomes.at(599), "f599 copied");
  EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                          [](const std::string& event) { return event.starts_with("write"); }),
            2);
}

}  // namespace
