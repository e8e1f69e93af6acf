/*
 * Checks how the platform layer joins and splits paths, recognises and makes folders, and searches
 * a folder by field. The two path tables compare strings alone and need no entry on disk. The
 * other tests put real files, folders or symbolic links in a temporary folder of their own, call
 * the platform and compare what it reports. CreationError turns a thrown creation failure into its
 * Windows number, and FoundNames turns the positions a search gives back into names, so that those
 * tests compare plain values.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "temp_folder.h"

namespace {

using testing_support::MakeFolder;
using testing_support::TempFolder;
using testing_support::WriteFile;

struct JoinCase {
  std::string folder;
  std::string name;
  std::string joined;
};

class JoinPathTable : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTable, PutsOneDelimiterBetween) {
  EXPECT_EQ(platform::JoinPath(GetParam().folder, GetParam().name), GetParam().joined);
}

// A delimiter the folder already ends with is not doubled, so "/work/" and "/work" give the same
// path. An empty folder adds none: "/a.pas" instead of "a.pas" would move a relative name to the
// root.
INSTANTIATE_TEST_SUITE_P(Table, JoinPathTable,
                         testing::Values(JoinCase{"/work/", "a.pas", "/work/a.pas"},
                                         JoinCase{"/work", "a.pas", "/work/a.pas"},
                                         JoinCase{"/", "a.pas", "/a.pas"},
                                         JoinCase{"", "a.pas", "a.pas"},
                                         JoinCase{"work", "*.pas", "work/*.pas"}));

struct SplitCase {
  std::string path;
  std::string folder;
  std::string name;
};

class PathParts : public testing::TestWithParam<SplitCase> {};

TEST_P(PathParts, SplitAtTheLastDelimiter) {
  EXPECT_EQ(platform::FolderPart(GetParam().path), GetParam().folder);
  EXPECT_EQ(platform::NamePart(GetParam().path), GetParam().name);
}

// The folder part keeps its delimiter, so the two parts put together give the path again: "/work/"
// and "a.pas". A colon does not split, and bytes that are not valid UTF-8, such as \xff\xfe, come
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, PathParts,
    testing::Values(SplitCase{"/work/a.pas", "/work/", "a.pas"}, SplitCase{"a.pas", "", "a.pas"},
                    SplitCase{"/work/", "/work/", ""},
                    SplitCase{"/work/c:a.pas", "/work/", "c:a.pas"},
                    SplitCase{"/w\xc3\xa4/\xc3\xa4.pas", "/w\xc3\xa4/", "\xc3\xa4.pas"},
                    SplitCase{"/w/\xff\xfe.pas", "/w/", "\xff\xfe.pas"}));

TEST(FolderExists, IsTrueOnlyForFoldersWithLinksFollowed) {
  TempFolder root;
  MakeFolder(root / "folder");
  WriteFile(root / "file", "x");
  // A relative link text is resolved from the link's own folder, so "folder" means the one in
  // root, whatever the current folder is. Nothing named "gone" is made, which leaves the second
  // link dangling.
  ASSERT_EQ(symlink("folder", (root / "link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink("gone", (root / "dangling").c_str()), 0);

  EXPECT_TRUE(platform::FolderExists(root / "folder"));
  EXPECT_TRUE(platform::FolderExists(root / "folder/"));
  EXPECT_TRUE(platform::FolderExists(root / "link-to-folder"));
  EXPECT_FALSE(platform::FolderExists(root / "file"));
  EXPECT_FALSE(platform::FolderExists(root / "dangling"));
  EXPECT_FALSE(platform::FolderExists(root / "missing"));
  EXPECT_FALSE(platform::FolderExists(""));
}

TEST(CreateFolder, CreatesOneLevel) {
  TempFolder root;
  platform::CreateFolder(root / "reserve");
  EXPECT_TRUE(platform::FolderExists(root / "reserve"));
}

// The Windows system error number a failed creation of path stands for, or 0 when it succeeded.
int CreationError(const std::string& path) {
  try {
    platform::CreateFolder(path);
  } catch (const platform::Error& error) {
    // Checked here so that each failure provoked below also shows that the error names the
    // operation and the path just as the caller gave it.
    EXPECT_EQ(error.Op(), platform::Operation::CreateFolder);
    EXPECT_EQ(error.Path(), path);
    return platform::WindowsErrorNumber(error.Code());
  }
  return 0;
}

TEST(CreateFolder, FailuresCarryTheSystemErrorNumber) {
  TempFolder root;
  WriteFile(root / "file", "x");
  MakeFolder(root / "folder");
  // The link names itself, so a path through it can never be resolved; the kernel gives up with
  // ELOOP, expected below as 1921.
  ASSERT_EQ(symlink("loop", (root / "loop").c_str()), 0);

  EXPECT_EQ(CreationError(root / "missing/reserve"), 3);
  // Only the last level may be made: a missing parent is an error and must not appear as a side
  // effect.
  EXPECT_FALSE(platform::FolderExists(root / "missing"));
  EXPECT_EQ(CreationError(""), 3);
  EXPECT_EQ(CreationError(root / "file/reserve"), 3);
  EXPECT_EQ(CreationError(root / "file"), 183);
  EXPECT_EQ(CreationError(root / "folder"), 0) << "a folder there counts as made";
  // 300 bytes exceed the 255 that the usual Linux filesystems allow for one name.
  EXPECT_EQ(CreationError(root / std::string(300, 'n')), 206);
  EXPECT_EQ(CreationError(root / "loop/reserve"), 1921);
}

struct FolderCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The names that match "*." + field in folder, as the search finds them.
std::vector<std::string> FoundNames(const std::string& folder, const std::string& field) {
  const platform::FieldSearch found =
      platform::SearchFields(platform::Folder::Open(folder), {field});
  std::vector<std::string> names;
  // matches holds one list per field, of positions in names; one field was asked for, so its list
  // is the first. The strings are built here because found ends with this function.
  for (const std::uint32_t i : found.matches.at(0)) names.emplace_back(found.names[i]);
  return names;
}

TEST(SearchFields, ReportsEveryKindOfEntryButDotAndDotDot) {
  TempFolder root;
  WriteFile(root / "a.pas", "x");
  WriteFile(root / ".hidden.pas", "x");
  MakeFolder(root / "folder.pas");
  ASSERT_EQ(symlink("a.pas", (root / "link.pas").c_str()), 0);
  ASSERT_EQ(symlink("gone", (root / "dangling.pas").c_str()), 0);
  WriteFile(root / "a.txt", "x");

  std::vector<std::string> names = FoundNames(root.Path(), "pas");
  // A folder lists its entries in an order of the filesystem's choosing, so the names are sorted
  // before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.pas", "a.pas", "dangling.pas", "folder.pas",
                                             "link.pas"}));
  // The five names above and a.txt make six; "." and ".." would make it eight.
  EXPECT_EQ(FoundNames(root.Path(), "*").size(), 6u);
}

TEST(SearchFields, KeepsTheOrderTheFolderListsThem) {
  TempFolder root;
  for (const char* name : {"m.pas", "b.pas", "z.pas", "a.pas", "k.pas"}) WriteFile(root / name, "");
  std::vector<std::string> listed;
  const std::unique_ptr<DIR, FolderCloser> dir(opendir(root.Path().c_str()));
  // Reads the folder directly to learn its order, which need not be that of creation or of the
  // alphabet. The search must give the same sequence, so neither side is sorted.
  while (const dirent* entry = readdir(dir.get())) {
    if (std::string_view(entry->d_name).ends_with(".pas")) listed.emplace_back(entry->d_name);
  }
  EXPECT_EQ(FoundNames(root.Path(), "pas"), listed);
}

TEST(SearchFields, ReportsNothingButTheFailureForAMissingFolder) {
  TempFolder root;
  WriteFile(root / "file", "x");
  // Opening a missing folder or a plain file does not throw here: the error arrives in
  // found.failure, and matches still has its one list for the one field, though empty.
  for (const std::string& path : {root / "missing", root / "file"}) {
    const platform::FieldSearch found = platform::SearchFields(platform::Folder::Open(path), {"*"});
    EXPECT_EQ(found.names.Size(), 0u) << path;
    ASSERT_EQ(found.matches.size(), 1u);
    EXPECT_TRUE(found.matches[0].empty());
    ASSERT_TRUE(found.failure) << path;
    EXPECT_EQ(found.failure->Path(), path);
  }
}

TEST(SearchFields, GivesANameMatchedBySeveralFieldsOnePosition) {
  TempFolder root;
  WriteFile(root / "a.pas", "x");
  WriteFile(root / "b.txt", "x");
  // "pas" and "PAS" both match a.pas, as case does not count, and must give the same position, not
  // a second entry in names. "*" matches both files, and "dfm" keeps an empty list in its place,
  // so lists and fields stay in step.
  const platform::FieldSearch found =
      platform::SearchFields(platform::Folder::Open(root.Path()), {"pas", "PAS", "*", "dfm"});
  ASSERT_EQ(found.matches.size(), 4u);
  ASSERT_EQ(found.matches[0].size(), 1u);
  EXPECT_EQ(found.matches[1], found.matches[0]);
  EXPECT_EQ(found.names[found.matches[0][0]], "a.pas");
  EXPECT_EQ(found.matches[2].size(), 2u);
  EXPECT_TRUE(found.matches[3].empty());
  EXPECT_FALSE(found.failure);
}

TEST(SearchFields, SearchesTheCurrentFolderForAnEmptyFolder) {
  TempFolder root;
  WriteFile(root / "here.pas", "x");
  const std::string previous = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back as soon as the search is
  // done, before the result is checked.
  std::filesystem::current_path(root.Path());
  const std::vector<std::string> names = FoundNames("", "pas");
  std::filesystem::current_path(previous);
  EXPECT_EQ(names, std::vector<std::string>{"here.pas"});
}

}  // namespace
