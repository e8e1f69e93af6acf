/*
 * Checks which cache folders the program accepts when run as root, and that a copy record counts
 * only when the folder holding it is accepted. The first suite builds a folder layout per case,
 * points XDG_CACHE_HOME at it through a scoped guard and asks platform::CacheFolder directly in
 * this process. The second writes a well-formed but misleading record with the program's own cache
 * code, gives it an owner, then runs the tool and reads from the reserve whether the record was
 * believed. Both need root, because they hand folders to another user id, and skip otherwise.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/reserving/copy_cache.h"
#include "core/reserving/known_copies.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "reserve_process.h"

namespace {

using reserve_tool_testing::ReserveTool;
using reserve_tool_testing::RunReserve;
using reserve_tool_testing::Start;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

namespace fs = std::filesystem;

// Used as a plain number for both user and group; chown needs no account to exist for it.
constexpr uid_t Nobody = 65534;

// A folder of the given mode (umask aside) and owner.
void MakeFolderOf(const std::string& path, mode_t mode, uid_t owner = 0) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  // mkdir's mode passes through the umask, chmod's does not: under umask 022 a folder asked for as
  // 0777 would come out 0755, and the writable cases would test nothing.
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  // The group gets the same number as the owner. A failed ASSERT leaves only this helper, so the
  // calling test goes on with the failure recorded.
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
}

// XDG_CACHE_HOME for the time of a test.
class CacheHome {
 public:
  explicit CacheHome(const std::string& value) {
    // Copied into a string because the setenv that follows may invalidate the pointer getenv gave.
    if (const char* before = std::getenv("XDG_CACHE_HOME")) before_ = before;
    setenv("XDG_CACHE_HOME", value.c_str(), 1);
  }
  ~CacheHome() {
    if (before_.empty()) {
      unsetenv("XDG_CACHE_HOME");
    } else {
      setenv("XDG_CACHE_HOME", before_.c_str(), 1);
    }
  }
  // A copy would restore the variable a second time, perhaps while another guard still relies on
  // its own value.
  CacheHome(const CacheHome&) = delete;
  CacheHome& operator=(const CacheHome&) = delete;

 private:
  // Empty when the variable was unset or held nothing; the destructor unsets it in both cases.
  std::string before_;
};

struct CacheHomeCase {
  const char* name;
  // Makes what the case needs in root; the cache home to take.
  std::function<std::string(const TempFolder& root)> make;
  // True expects the zarvok folder inside the returned cache home, false expects an empty path.
  bool trusted;
};

class CacheFolderTrust : public testing::TestWithParam<CacheHomeCase> {};

// Root runs with another user's environment after su without -, or sudo -E: a cache folder that
// user could change would let them feed root forged records, or lead its writes anywhere.
TEST_P(CacheFolderTrust, TakesOnlyAFolderNoOneElseCanChange) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give folders to another user";
  const TempFolder root;
  // Made before the case runs, since the link cases point here; it must still be empty at the end.
  MakeFolderOf(root / "elsewhere", 0700);
  const CacheHome home(GetParam().make(root));

  const std::string folder = platform::CacheFolder();

  if (GetParam().trusted) {
    EXPECT_EQ(folder, std::string(std::getenv("XDG_CACHE_HOME")) + "/zarvok");
    // symlink_status does not follow links, so a link to a folder would fail here. The folder must
    // also exist by now, even where the case made nothing.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
  } else {
    EXPECT_EQ(folder, "");
  }
  EXPECT_TRUE(fs::is_empty(root / "elsewhere")) << "a link was followed";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CacheFolderTrust,
    testing::Values(CacheHomeCase{"Own",
                                  [](const TempFolder& root) {
                                    MakeFolderOf(root / "cache", 0700);
                                    return root / "cache";
                                  },
                                  true},
                    CacheHomeCase{"NotMadeYet",
                                  [](const TempFolder& root) { return root / "new/cache"; }, true},
                    CacheHomeCase{"UnderASharedStickyFolder",
                                  [](const TempFolder& root) {
                                    // The sticky bit keeps other users from renaming or removing
                                    // root's cache folder, though they may add entries beside it.
                                    MakeFolderOf(root / "shared", 01777);
                                    MakeFolderOf(root / "shared/cache", 0700);
                                    return root / "shared/cache";
                                  },
                                  true},
                    CacheHomeCase{"AnotherUsers",
                                  [](const TempFolder& root) {
                                    MakeFolderOf(root / "cache", 0700, Nobody);
                                    return root / "cache";
                                  },
                                  false},
                    CacheHomeCase{"UnderAnotherUsersFolder",
                                  [](const TempFolder& root) {
                                    // The cache folder inside is root's own, but whoever owns its
                                    // parent can rename it away and put another in its place.
                                    MakeFolderOf(root / "home", 0755, Nobody);
                                    MakeFolderOf(root / "home/cache", 0700);
                                    return root / "home/cache";
                                  },
                                  false},
                    CacheHomeCase{"NotMadeYetUnderAnotherUsersFolder",
                                  [](const TempFolder& root) {
                                    MakeFolderOf(root / "home", 0755, Nobody);
                                    return root / "home/cache";
                                  },
                                  false},
                    CacheHomeCase{"WritableByOthers",
                                  [](const TempFolder& root) {
                                    MakeFolderOf(root / "cache", 0777);
                                    return root / "cache";
                                  },
                                  false},
                    CacheHomeCase{"WritableByTheGroup",
                                  [](const TempFolder& root) {
                                    // Nothing is open to others here, so the group's write bit
                                    // alone must be enough for refusal.
                                    MakeFolderOf(root / "cache", 0770);
                                    return root / "cache";
                                  },
                                  false},
                    // Others could add a record of their own making in it.
                    CacheHomeCase{"ItselfSharedAndSticky",
                                  [](const TempFolder& root) {
                                    MakeFolderOf(root / "cache", 0700);
                                    // The same mode is accepted on a parent in
                                    // UnderASharedStickyFolder; on the cache folder itself it is
                                    // not.
                                    MakeFolderOf(root / "cache/zarvok", 01777);
                                    return root / "cache";
                                  },
                                  false},
                    CacheHomeCase{"ThroughALink",
                                  [](const TempFolder& root) {
                                    // EXPECT, not ASSERT: the lambda returns a string, and a
                                    // failing ASSERT returns without a value.
                                    EXPECT_EQ(symlink((root / "elsewhere").c_str(),
                                                      (root / "cache").c_str()),
                                              0);
                                    return root / "cache";
                                  },
                                  false},
                    CacheHomeCase{"ItselfALinkPlantedByAnotherUser",
                                  [](const TempFolder& root) {
                                    MakeFolderOf(root / "cache", 0700);
                                    EXPECT_EQ(symlink((root / "elsewhere").c_str(),
                                                      (root / "cache/zarvok").c_str()),
                                              0);
                                    // lchown changes the link itself, where chown would follow it
                                    // and give away elsewhere instead.
                                    EXPECT_EQ(
                                        lchown((root / "cache/zarvok").c_str(), Nobody, Nobody), 0);
                                    return root / "cache";
                                  },
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ForgedRecordCase {
  const char* name;
  uid_t cacheOwner;
  bool trusted;
};

// The source, reserve and root used below come from ReserveTool; the interface adds only the
// parameter.
class ForgedRecord : public ReserveTool, public testing::WithParamInterface<ForgedRecordCase> {};

// A record that says the old copy is still its source's would keep the old copy: root takes it
// only from its own folder.
TEST_P(ForgedRecord, KeepsTheOldCopyOnlyWhenRootsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give folders to another user";
  testing_support::MakeFolder(reserve);
  WriteFile(reserve + "/a.pas", "original");
  // Both texts are eight bytes long, so size alone cannot tell the old copy from the changed
  // source.
  WriteFile(source + "/a.pas", "CHANGED!");
  const std::string cacheHome = root / "home";
  MakeFolderOf(cacheHome, 0700);
  reserving::KnownCopies forged;
  forged.Reset(source, reserve);
  // Stamps are taken after both files are written, so the record matches them as they stand and is
  // false only about the contents.
  const auto sourceStamp =
      platform::RegularFileStamp(platform::Folder::Open(source), "a.pas", platform::Links::Follow);
  const auto copyStamp = platform::RegularFileStamp(platform::Folder::Open(reserve), "a.pas",
                                                    platform::Links::NotFollowed);
  ASSERT_TRUE(sourceStamp && copyStamp);
  forged.Remember("a.pas", reserving::CopyRecord::Of(*sourceStamp, *copyStamp));
  const std::string cacheFile = reserving::CopyCacheFile(cacheHome + "/zarvok", source, reserve);
  // The zarvok folder is not made by the test: saving has to create it, or the chown of it below
  // fails.
  ASSERT_TRUE(reserving::SaveCopyCache(cacheFile, forged));
  // Ownership changes last, and only on the cache side, so the stamps recorded for source and copy
  // stay valid.
  for (const std::string& path : {cacheHome, cacheHome + "/zarvok", cacheFile}) {
    ASSERT_EQ(chown(path.c_str(), GetParam().cacheOwner, GetParam().cacheOwner), 0);
  }
  const std::string record = ReadFile(cacheFile);

  // The variable goes to the run through its start settings; this process's own environment is
  // left alone.
  const auto finished =
      RunReserve({source, reserve, "pas"}, root, Start{{"XDG_CACHE_HOME=" + cacheHome}, ""});

  // Refusing the cache is no error: the run must succeed for either owner.
  EXPECT_EQ(finished.status, 0) << finished.err;
  // "original" means the record was believed and the copy skipped; "CHANGED!" means the file was
  // copied afresh.
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), GetParam().trusted ? "original" : "CHANGED!");
  if (!GetParam().trusted) {
    EXPECT_EQ(ReadFile(cacheFile), record) << "root wrote into another user's folder";
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, ForgedRecord,
                         testing::Values(ForgedRecordCase{"Roots", 0, true},
                                         ForgedRecordCase{"AnotherUsers", Nobody, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
