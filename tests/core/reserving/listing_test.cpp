/*
 * Checks how a list of extensions becomes fields, how those fields pick names, and how a folder is
 * listed by them. Splitting and matching are each compared with a plain reference kept here:
 * FieldsOneByOne asks for the fields by number, and MatchedOneByOne tries one wildcard for each
 * pair of field and name. A difference therefore shows a disagreement between two ways of working,
 * not which of them is at fault. The listing tests use real folders instead and spell out the
 * expected paths, repeat marks and error codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/reserving/listing.h"
#include "core/reserving/reserving.h"
#include "core/text/folder_names.h"
#include "core/text/match_fields.h"
#include "core/text/wildcard.h"
#include "platform/folder.h"
#include "temp_folder.h"

namespace {

using reserving::CountOccurrences;
using reserving::ExtractField;
using reserving::SplitFields;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The fields as the pass of old asked for them, one by one.
std::vector<std::string> FieldsOneByOne(const std::string& text) {
  // There is one field more than there are semicolons, so "a;b;c;" has three semicolons and four
  // fields, the last of them empty. Empty text is set apart because the same sum would give it one
  // empty field, and it must give none.
  std::vector<std::string> fields;
  const int count = text.empty() ? 0 : CountOccurrences(";", text) + 1;
  for (int n = 1; n <= count; ++n) fields.push_back(ExtractField(text, n));
  return fields;
}

// The parameter is the whole list as text, before any splitting.
class SplittingAList : public testing::TestWithParam<std::string> {};

TEST_P(SplittingAList, GivesWhatExtractFieldGivesForEveryNumber) {
  EXPECT_EQ(SplitFields(GetParam()), FieldsOneByOne(GetParam()));
}

// The rows put semicolons at the start, at the end and side by side, where empty fields arise, and
// keep spaces and letter case inside fields, which splitting must not trim or fold.
INSTANTIATE_TEST_SUITE_P(Table, SplittingAList,
                         testing::Values("", ";", ";;", "pas", "dfm;pas;dpr", ";pas", "pas;",
                                         "dfm;;pas", "dfm; pas", " pas ;Dfm ", "a;b;c;", ";;a;;",
                                         "*.*;?", "tar.gz;TAR.GZ", "\xff;\xc3\xa9"));

TEST(SplittingAList, AgreesOnManyRandomLists) {
  // The fixed seed makes the same 500 lists on every run, so a list that fails can be met again.
  std::mt19937 random(11);
  const std::string pieces[] = {";", "a", "P", " ", ".", "*", "\xc3\xa9"};
  for (int list = 0; list < 500; ++list) {
    std::string text;
    // From 0 to 11 pieces, so the empty list can come up here too. The last piece is two bytes
    // long, which puts bytes outside ASCII next to semicolons.
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(SplitFields(text), FieldsOneByOne(text)) << text;
  }
}

// What the matcher of the search says, field by field: the one the fast lookup must agree with.
std::vector<std::vector<std::uint32_t>> MatchedOneByOne(const std::vector<std::string>& fields,
                                                        const core::FolderNames& names) {
  // The outer index is the field's place in fields. Each inner list holds indices into names,
  // rising because the names are tried in order, so a comparison with MatchFields also checks the
  // order of its results.
  std::vector<std::vector<std::uint32_t>> matches;
  for (const std::string& field : fields) {
    // Wildcards within a field keep their force: "p*" is tried as "*.p*". An empty field is tried
    // as "*.".
    core::Wildcard wildcard("*." + field);
    std::vector<std::uint32_t>& matched = matches.emplace_back();
    for (std::uint32_t i = 0; i < names.Size(); ++i) {
      if (wildcard.Matches(names[i])) matched.push_back(i);
    }
  }
  return matches;
}

// The longer names have what is not ASCII past their first eight bytes, which are read at once.
// Fields alone, in threes and all together.
TEST(MatchingFields, AgreesWithTheSearchWildcardForEveryFieldAndName) {
  // Among the names are U+017F and U+0131, whose Unicode capitals are the ASCII letters S and I.
  // With the fields "pas" and "pis" they show whether both matchers fold case alike at that
  // border.
  const std::vector<std::string> names = {"a.pas",
                                          "b.PAS",
                                          "c.Pas.bak",
                                          "d.tar.gz",
                                          "e.TAR.GZ",
                                          "Makefile",
                                          ".pas",
                                          "f.pas.",
                                          "g.pa",
                                          "h.pass",
                                          "i.\xc3\xa9t\xc3\xa9",
                                          "j.\xc3\x89T\xc3\x89",
                                          "k.\xff",
                                          "l.\xff.pas",
                                          "m.pa\xc5\xbf",
                                          "n.p\xc4\xb1s",
                                          "o.zip",
                                          "p.ZIP",
                                          "q. pas",
                                          "r.pas ",
                                          "s..pas",
                                          "t.dfm",
                                          "u.a.b.c",
                                          "longer.name.\xc3\x89T\xc3\x89",
                                          "longer.name.\xff",
                                          "longer\xc3\xa9.PAS"};
  // Both matchers read the names from this one object, so an index means the same name on either
  // side of each comparison.
  core::FolderNames read;
  for (const std::string& name : names) read.Add(name);
  const std::vector<std::string> fields = {"pas",
                                           "PAS",
                                           "Pas",
                                           "pas.",
                                           "pas..",
                                           "pas ",
                                           "",
                                           ".",
                                           " ",
                                           "gz",
                                           "tar.gz",
                                           "TAR.gz",
                                           "bak",
                                           "\xc3\xa9t\xc3\xa9",
                                           "\xc3\x89t\xc3\xa9",
                                           "\xff",
                                           "pa\xc5\xbf",
                                           "pis",
                                           "zip",
                                           "ZIP",
                                           "p*",
                                           "?as",
                                           "*",
                                           "a.b.c",
                                           "b.c",
                                           " pas",
                                           "pas;",
                                           "dfm",
                                           "a.pas"};
  // All 29 fields in one call, several of them differing only in case, so that a name can belong
  // to more than one field's result.
  EXPECT_EQ(core::MatchFields(fields, read), MatchedOneByOne(fields, read));
  // A list of a few fields, as most are, is matched another way than a long one.
  for (std::size_t first = 0; first < fields.size(); first += 3) {
    // The end is held to the size of the list: the last round starts at 27 and takes the two
    // fields left instead of three.
    const std::vector<std::string> few(
        fields.begin() + static_cast<std::ptrdiff_t>(first),
        fields.begin() + static_cast<std::ptrdiff_t>(std::min(first + 3, fields.size())));
    EXPECT_EQ(core::MatchFields(few, read), MatchedOneByOne(few, read)) << few.front();
  }
  for (const std::string& field : fields) {
    // A single field per call leaves no neighbour that could hide or cause a difference, and the
    // message names the field.
    EXPECT_EQ(core::MatchFields({field}, read), MatchedOneByOne({field}, read)) << field;
  }
}

// The order of the fields decides the order of the paths. "PAS" and "DFM" find again what "pas"
// and "dfm" found, and the repeats stay in the list.
TEST(ListingTheSource, ListsFieldByFieldAndMarksRepeats) {
  TempFolder folder;
  WriteFile(folder / "a.pas", "x");
  WriteFile(folder / "b.dfm", "x");
  const reserving::Listing listing = reserving::ListSource(
      platform::Folder::Open(folder.Path()), folder.Path(), {"dfm", "pas", "PAS", "DFM"});
  EXPECT_EQ(listing.paths, (std::vector<std::string>{folder / "b.dfm", folder / "a.pas",
                                                     folder / "a.pas", folder / "b.dfm"}));
  // Each entry holds the index at which its path first stood: entry 2 repeats entry 1, entry 3
  // repeats entry 0, and a path listed for the first time holds its own index.
  EXPECT_EQ(listing.firstListed, (std::vector<std::uint32_t>{0, 1, 1, 0}));
  EXPECT_FALSE(listing.failure);
}

TEST(ListingTheSource, TellsWhyAFolderCouldNotBeRead) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  for (const auto& [path, error] :
       {std::pair{folder / "missing", ENOENT}, std::pair{folder / "file", ENOTDIR}}) {
    // The result of opening goes straight to ListSource, so a folder that cannot be opened must
    // come back as a failure in the listing rather than as an exception.
    const reserving::Listing listing =
        reserving::ListSource(platform::Folder::Open(path), path, {"pas"});
    // An ASSERT, because the next line reads through failure and must not be reached when it is
    // empty.
    ASSERT_TRUE(listing.failure) << path;
    EXPECT_EQ(listing.failure->Code(), error) << path;
    EXPECT_TRUE(listing.paths.empty());
  }
}

}  // namespace
