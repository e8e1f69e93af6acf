// What every platform promises of the files beneath the copies: stamps that tell a file again,
// temporary files that show only once installed, and leftovers cleared.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/folder_turn.h"
#include "platform/run_owner.h"
#include "platform/temporary_file.h"
#include "platform/temporary_names.h"
#include "scratch_folder.h"

namespace {

using platform::FileStamp;
using platform::Folder;
using platform::Links;
using platform::RegularFileStamp;
using platform::TemporaryFile;
using testing_support::ScratchFolder;

std::optional<FileStamp> StampOf(const ScratchFolder& folder, const std::string& name) {
  return RegularFileStamp(Folder::Open(folder.Path()), name, Links::NotFollowed);
}

// The skip rests on this: a file unchanged gives the same stamp again, and every change that
// could make its copy stale gives another.
TEST(FilesContract, StampsTellAFileAgainAndEveryChange) {
  const ScratchFolder folder;
  testing_support::WriteBytes(folder / "a.pas", "content");
  testing_support::AgeBy(folder / "a.pas", std::chrono::hours(1));
  const std::optional<FileStamp> first = StampOf(folder, "a.pas");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(StampOf(folder, "a.pas"), first);
  EXPECT_EQ(first->size, 7);
  EXPECT_NE(first->modified, platform::UnknownTime);
  EXPECT_NE(first->changed, platform::UnknownTime);

  testing_support::AgeBy(folder / "a.pas", std::chrono::seconds(5));
  const std::optional<FileStamp> older = StampOf(folder, "a.pas");
  ASSERT_TRUE(older.has_value());
  EXPECT_NE(older->modified, first->modified);
  EXPECT_TRUE(older->SameFile(*first));

  testing_support::WriteBytes(folder / "a.pas", "more content");
  EXPECT_NE(StampOf(folder, "a.pas")->size, first->size);

  testing_support::WriteBytes(folder / "b.pas", "more content");
  std::filesystem::rename(testing_support::FromUtf8(folder / "b.pas"),
                          testing_support::FromUtf8(folder / "a.pas"));
  EXPECT_FALSE(StampOf(folder, "a.pas")->SameFile(*first));
}

TEST(FilesContract, StampsOnlyRegularFiles) {
  const ScratchFolder folder;
  testing_support::MakeFolder(folder / "dir.pas");
  EXPECT_FALSE(StampOf(folder, "dir.pas").has_value());
  EXPECT_FALSE(StampOf(folder, "missing.pas").has_value());
}

// A pass takes its stamps a run of names at a time, shared out among threads: each pair is what
// the two stamps taken one by one give, in the order of the names, the copy's taken only where the
// source is as expected, for runs too short to share out and long enough to.
TEST(FilesContract, StampPairsAreTheStampsOfEachName) {
  for (const std::size_t count : {std::size_t{5}, std::size_t{300}}) {
    SCOPED_TRACE(count);
    const ScratchFolder source;
    const ScratchFolder reserve;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = std::to_string(i);
      name.append(".pas");
      names.push_back(name);
      switch (i % 5) {
        case 0:  // in both
          testing_support::WriteBytes(source / name, "source " + name);
          testing_support::WriteBytes(reserve / name, "copy");
          break;
        case 1:  // not copied yet
          testing_support::WriteBytes(source / name, "source");
          break;
        case 2:  // gone from the source
          testing_support::WriteBytes(reserve / name, "copy of " + name);
          break;
        case 3:  // folders are no regular files
          testing_support::MakeFolder(source / name);
          testing_support::MakeFolder(reserve / name);
          break;
        default:  // in neither
          break;
      }
    }
    const Folder sourceFolder = Folder::Open(source.Path());
    const Folder reserveFolder = Folder::Open(reserve.Path());
    // Every third source is expected as it stands, the others as another file.
    std::vector<FileStamp> expected(count);
    for (std::size_t i = 0; i < count; i += 3) {
      expected[i] = RegularFileStamp(sourceFolder, names[i], Links::Follow).value_or(FileStamp{});
    }
    const std::vector<platform::StampPair> pairs =
        platform::StampPairs(sourceFolder, reserveFolder, names, expected);
    ASSERT_EQ(pairs.size(), names.size());
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(names[i]);
      const std::optional<FileStamp> sourceNow =
          RegularFileStamp(sourceFolder, names[i], Links::Follow);
      EXPECT_EQ(pairs[i].source, sourceNow);
      EXPECT_EQ(pairs[i].source.has_value(), i % 5 < 2);
      if (sourceNow == expected[i]) {
        EXPECT_EQ(pairs[i].copy, RegularFileStamp(reserveFolder, names[i], Links::NotFollowed));
        EXPECT_EQ(pairs[i].copy.has_value(), i % 5 == 0 || i % 5 == 2);
      } else {
        EXPECT_FALSE(pairs[i].copy.has_value());
      }
    }
  }
}

TEST(FilesContract, ATemporaryFileShowsOnlyOnceInstalled) {
  const ScratchFolder folder;
  testing_support::WriteBytes(folder / "cache", "old");
  const Folder opened = Folder::Open(folder.Path());
  {
    TemporaryFile dropped(opened);
    dropped.Write("never seen");
  }
  EXPECT_EQ(testing_support::NamesIn(folder.Path()), std::vector<std::string>{"cache"});
  {
    TemporaryFile file(opened);
    file.Write("new ");
    file.Write("content");
    file.InstallAs("cache", true);
  }
  EXPECT_EQ(testing_support::ReadBytes(folder / "cache"), "new content");
  EXPECT_EQ(testing_support::NamesIn(folder.Path()), std::vector<std::string>{"cache"});
  EXPECT_EQ(platform::ReadWholeFile(folder / "cache", 100), "new content");
  EXPECT_EQ(platform::ReadWholeFile(folder / "cache", 5), std::nullopt);
}

// Closed before it is installed, as on a network share, a temporary is installed all the same,
// and one closed and dropped leaves nothing.
TEST(FilesContract, AClosedTemporaryFileIsInstalledOrRemoved) {
  const ScratchFolder folder;
  testing_support::WriteBytes(folder / "cache", "old");
  const Folder opened = Folder::Open(folder.Path());
  {
    TemporaryFile dropped(opened, 0600, true);
    dropped.Write("never seen");
    dropped.Close();
    EXPECT_EQ(testing_support::NamesIn(folder.Path()).size(), 2u) << "its name kept while closed";
  }
  EXPECT_EQ(testing_support::NamesIn(folder.Path()), std::vector<std::string>{"cache"});
  {
    TemporaryFile file(opened, 0600, true);
    file.Write("new content");
    file.Close();
    file.InstallAs("cache", true);
  }
  EXPECT_EQ(testing_support::ReadBytes(folder / "cache"), "new content");
  EXPECT_EQ(testing_support::NamesIn(folder.Path()), std::vector<std::string>{"cache"});
}

// No process runs under this number on either system.
constexpr std::uint32_t GoneProcess = 99'999'999;

// What a run now gone left is cleared, on whatever machine it ran, and nothing else: a young
// temporary of this machine's own process or of another machine may be a copy under way.
TEST(FilesContract, RemovesTemporariesLeftByRunsNowGone) {
  using std::chrono::minutes;
  const platform::RunOwner self = platform::ThisRun();
  const platform::RunOwner gone{self.host, GoneProcess};
  const platform::RunOwner elsewhere{self.host == "othermachine" ? "another" : "othermachine", 42};
  struct Entry {
    std::string name;
    minutes age;
    bool kept;
  };
  const Entry entries[] = {
      {platform::TemporaryNameOf(gone, "ab3de5"), minutes(0), false},  // killed on this machine
      {platform::TemporaryNameOf(self, "fresh0"), minutes(0), true},   // this run's own
      {platform::TemporaryNameOf(self, "old000"), minutes(120), false},
      {platform::TemporaryNameOf(elsewhere, "young0"), minutes(9), true},
      {platform::TemporaryNameOf(elsewhere, "stale0"), minutes(11), false},
      // Not names of ours, however old.
      {".zarvok-tmp-Ab3dE5", minutes(120), true},
      {".zarvok-tmp-othermachine-42-ab3d5", minutes(120), true},
      {".zarvok-tmp-OTHERMACHINE-42-ab3de5", minutes(120), true},
      {".zarvok-tmp-othermachine-042-ab3de5", minutes(120), true},
      {".zarvok-tmp--42-ab3de5", minutes(120), true},
      {"a.pas", minutes(120), true},
  };
  const ScratchFolder folder;
  std::vector<std::string> kept;
  for (const Entry& entry : entries) {
    testing_support::WriteBytes(folder / entry.name, "x");
    testing_support::AgeBy(folder / entry.name, entry.age);
    if (entry.kept) kept.push_back(entry.name);
  }
  testing_support::MakeReadOnly(folder / platform::TemporaryNameOf(gone, "ab3de5"));
  platform::RemoveStaleTemporaries(Folder::Open(folder.Path()));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(testing_support::NamesIn(folder.Path()), kept);
}

// The names of temporaries say which run made them: a host name is cleaned and cut to what a
// name of ours holds on every filesystem, and still tells machines apart.
TEST(FilesContract, TemporaryNamesTellTheirRun) {
  const std::string name = platform::RandomTemporaryName();
  EXPECT_EQ(platform::OwnerOfTemporary(name), platform::ThisRun()) << name;
  EXPECT_TRUE(name.starts_with(".zarvok-tmp-"));
  EXPECT_LE(name.size(), 64U);
  EXPECT_EQ(platform::HostPart("Laptop"), "laptop");
  // Names that a part of ours cannot hold whole still tell machines apart.
  const std::vector<std::string> hosts{"build-server-production-01",
                                       "build-server-production-02",
                                       "nas.home.example",
                                       "nas.office.example",
                                       "my_host",
                                       "myhost_",
                                       "",
                                       "\xC3\xA9t\xC3\xA9"};
  std::vector<std::string> parts;
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    const std::string part = platform::HostPart(host);
    EXPECT_FALSE(part.empty());
    EXPECT_LE(part.size(), 24U);
    EXPECT_EQ(part.find_first_not_of(platform::HostAlphabet), std::string::npos) << part;
    const platform::RunOwner owner{part, 4711};
    EXPECT_EQ(platform::OwnerOfTemporary(platform::TemporaryNameOf(owner, "k3x9qa")), owner);
    parts.push_back(part);
  }
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(std::unique(parts.begin(), parts.end()), parts.end()) << "two machines look one";
}

// Two opens of one folder, as two runs have, take turns, also within one process: the second
// gets the turn, waiting or not, once the first gives it up, and no turn leaves a trace.
TEST(FilesContract, OpensOfOneFolderTakeTurns) {
  using State = platform::FolderTurn::State;
  const ScratchFolder folder;
  const Folder firstOpen = Folder::Open(folder.Path());
  const Folder secondOpen = Folder::Open(folder.Path());
  {
    std::optional<platform::FolderTurn> first(std::in_place, firstOpen);
    ASSERT_EQ(first->Now(), State::Taken);
    std::optional<platform::FolderTurn> second(std::in_place, secondOpen);
    EXPECT_EQ(second->Now(), State::Busy);
    second.reset();
    first.reset();
    second.emplace(secondOpen);
    EXPECT_EQ(second->Now(), State::Taken);

    platform::FolderTurn third(firstOpen);
    EXPECT_EQ(third.Now(), State::Busy);
    std::atomic<bool> givenUp = false;
    std::thread giveUp([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      givenUp = true;
      second.reset();
    });
    third.Wait();
    EXPECT_TRUE(givenUp);
    EXPECT_EQ(third.Now(), State::Taken);
    giveUp.join();
  }
  EXPECT_EQ(testing_support::NamesIn(folder.Path()), std::vector<std::string>{});
}

TEST(FilesContract, CreatesOneFolderAndTellsWhyNot) {
  const ScratchFolder root;
  const std::string made = root / "made";
  EXPECT_FALSE(platform::FolderExists(made));
  platform::CreateFolder(made);
  EXPECT_TRUE(platform::FolderExists(made));
  // As another run may have made it a moment before.
  EXPECT_NO_THROW(platform::CreateFolder(made)) << "a folder there counts as made";
  testing_support::WriteBytes(root / "file", "x");
  EXPECT_FALSE(platform::FolderExists(root / "file"));
  EXPECT_THROW(platform::CreateFolder(root / "file"), platform::Error);

  const std::string orphan = root / "missing/child";
  try {
    platform::CreateFolder(orphan);
    ADD_FAILURE() << "a folder without its parent was made";
  } catch (const platform::Error& error) {
    EXPECT_EQ(error.Op(), platform::Operation::CreateFolder);
    EXPECT_EQ(error.Path(), orphan);
    EXPECT_NE(error.Code(), 0);
  }
  EXPECT_FALSE(platform::FolderExists(root / "missing"));
}

// Only a folder that is not there is made: one that could not be reached is reported instead.
TEST(FilesContract, TellsWhenNoFolderIsThere) {
  const ScratchFolder root;
  testing_support::WriteBytes(root / "file", "x");
  // A file counts too: making the folder then fails, saying that a file is there.
  for (const std::string& missing : {root / "missing", root / "missing/child", root / "file"}) {
    const Folder folder = Folder::Open(missing);
    ASSERT_FALSE(folder.IsOpen()) << missing;
    EXPECT_TRUE(platform::IsMissing(*folder.Failure()))
        << missing << ": " << folder.Failure()->what();
  }
  EXPECT_FALSE(platform::IsMissing(
      platform::Error(platform::Operation::OpenFolder, root.Path(), std::string("refused"))));
}

}  // namespace
