// What every platform's search promises: for each field, the entries matching "*." + field
// without case, each name once however many fields find it, folders included, "." and ".." never.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "platform/search.h"
#include "scratch_folder.h"

namespace {

using platform::FieldSearch;
using platform::Folder;
using platform::SearchFields;
using testing_support::ScratchFolder;

// The names found for each field, sorted: the folder decides their order.
std::vector<std::vector<std::string>> NamesPerField(const FieldSearch& found) {
  std::vector<std::vector<std::string>> perField;
  for (const std::vector<std::uint32_t>& matches : found.matches) {
    std::vector<std::string> names;
    for (const std::uint32_t position : matches) names.emplace_back(found.names[position]);
    std::sort(names.begin(), names.end());
    perField.push_back(names);
  }
  return perField;
}

struct SearchCase {
  const char* what;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> found;
};

// Only patterns that Windows and wine search alike: wine 8 does not rewrite "*.", "*.?" and
// "*.??" as Windows does, and the Linux matcher follows Windows.
TEST(SearchContract, FindsWhatEachFieldMatches) {
  const ScratchFolder folder;
  for (const char* name : {"a.pas", "b.PAS", "c.dfm", "d.pas.bak", "e.tar.pas", "noext", ".pas",
                           "f.pa", "\xE6\x97\xA5\xE6\x9C\xAC.pas"}) {
    testing_support::WriteBytes(folder / name, "x");
  }
  testing_support::MakeFolder(folder / "dir.pas");
  const std::vector<std::string> pasFiles = {
      ".pas", "a.pas", "b.PAS", "dir.pas", "e.tar.pas", "\xE6\x97\xA5\xE6\x9C\xAC.pas"};
  const SearchCase cases[] = {
      {"one field, without case, folders included", {"pas"}, {pasFiles}},
      {"fields in their order", {"dfm", "pas"}, {{"c.dfm"}, pasFiles}},
      {"a name found by two fields", {"pas", "PAS"}, {pasFiles, pasFiles}},
      {"nothing matches", {"zip"}, {{}}},
      {"a field with a wildcard", {"d*"}, {{"c.dfm"}}},
      {"\"*.*\", every name",
       {"*"},
       {{".pas", "a.pas", "b.PAS", "c.dfm", "d.pas.bak", "dir.pas", "e.tar.pas", "f.pa", "noext",
         "\xE6\x97\xA5\xE6\x9C\xAC.pas"}}},
      {"no field", {}, {}},
  };
  const Folder opened = Folder::Open(folder.Path());
  for (const SearchCase& searchCase : cases) {
    SCOPED_TRACE(searchCase.what);
    const FieldSearch found = SearchFields(opened, searchCase.fields);
    EXPECT_FALSE(found.failure.has_value());
    EXPECT_EQ(NamesPerField(found), searchCase.found);
  }
}

TEST(SearchContract, GivesEachNameOnePosition) {
  const ScratchFolder folder;
  testing_support::WriteBytes(folder / "a.pas", "x");
  testing_support::WriteBytes(folder / "b.pas", "x");
  const FieldSearch found = SearchFields(Folder::Open(folder.Path()), {"pas", "PAS", "p*"});
  EXPECT_EQ(found.names.Size(), 2u);
  ASSERT_EQ(found.matches.size(), 3u);
  EXPECT_EQ(found.matches[0], found.matches[1]);
  EXPECT_EQ(found.matches[0], found.matches[2]);
}

// A field that names a path never leads the search out of the source folder.
TEST(SearchContract, StaysInTheFolder) {
  const ScratchFolder root;
  testing_support::MakeFolder(root / "source");
  testing_support::MakeFolder(root / "other");
  testing_support::WriteBytes(root / "other.pas", "x");
  testing_support::WriteBytes(root / "other/b.pas", "x");
  const FieldSearch found = SearchFields(Folder::Open(root / "source"),
                                         {"pas/../../other.pas", "pas\\..\\..\\other.pas"});
  EXPECT_EQ(found.names.Size(), 0u);
}

TEST(SearchContract, TellsAFolderThatCannotBeRead) {
  const ScratchFolder root;
  const std::string missing = root / "missing";
  const FieldSearch found = SearchFields(Folder::Open(missing), {"pas"});
  ASSERT_TRUE(found.failure.has_value());
  EXPECT_EQ(found.failure->Path(), missing);
  EXPECT_NE(found.failure->Code(), 0);
  EXPECT_EQ(found.names.Size(), 0u);
}

// Every entry, hidden ones and folders too, and more than one read of the folder takes; the
// folder's own reading is left where it was.
TEST(SearchContract, CountsEveryEntry) {
  const ScratchFolder folder;
  testing_support::WriteBytes(folder / ".hidden", "x");
  testing_support::MakeFolder(folder / "dir.pas");
  constexpr int Files = 3000;
  for (int i = 0; i < Files; ++i) {
    testing_support::WriteBytes(folder / ("a name long enough " + std::to_string(i) + ".pas"), "");
  }
  const Folder opened = Folder::Open(folder.Path());
  EXPECT_EQ(platform::CountEntries(opened), Files + 2u);
  EXPECT_EQ(platform::CountEntries(opened), Files + 2u);
  EXPECT_EQ(SearchFields(opened, {"pas"}).matches.at(0).size(), Files + 1u);
  EXPECT_EQ(platform::CountEntries(Folder::Open(folder / "missing")), 0u);
}

}  // namespace
