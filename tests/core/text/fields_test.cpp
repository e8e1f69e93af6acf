/*
 * Checks how a semicolon-separated extension list is taken apart: how many separators it has,
 * where the nth one stands and what text lies between them. Three tables feed one parameterised
 * test each. Positions and field numbers count from 1, and position 0 means not found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reserving/reserving.h"

namespace {

using reserving::CountOccurrences;
using reserving::ExtractField;
using reserving::PosOfOccurrence;

struct FieldsCase {
  std::string text;
  int separators;
  std::vector<std::string> fields;
};

class ExtensionListFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(ExtensionListFields, CountsSeparatorsAndExtractsEveryField) {
  const FieldsCase& c = GetParam();
  EXPECT_EQ(CountOccurrences(";", c.text), c.separators);
  // The index runs from 0 and the field number from 1. A text with n separators has n + 1 fields,
  // except the empty text, which lists none, so ExtractField is not called for it here.
  for (std::size_t i = 0; i < c.fields.size(); ++i) {
    EXPECT_EQ(ExtractField(c.text, static_cast<int>(i) + 1), c.fields[i]) << "field " << i + 1;
  }
}

// Blanks belong to the field and are not trimmed: "dfm; pas" gives " pas". Two separators in a
// row, or one at either end, give an empty field.
INSTANTIATE_TEST_SUITE_P(Table, ExtensionListFields,
                         testing::Values(FieldsCase{"dfm;pas;dpr", 2, {"dfm", "pas", "dpr"}},
                                         FieldsCase{"pas", 0, {"pas"}},
                                         FieldsCase{";pas", 1, {"", "pas"}},
                                         FieldsCase{"pas;", 1, {"pas", ""}},
                                         FieldsCase{"dfm;;pas", 2, {"dfm", "", "pas"}},
                                         FieldsCase{"dfm; pas", 1, {"dfm", " pas"}},
                                         FieldsCase{" pas ;Dfm ", 1, {" pas ", "Dfm "}},
                                         FieldsCase{";", 1, {"", ""}}, FieldsCase{"", 0, {}}));

struct CountCase {
  std::string sub;
  std::string text;
  int count;
};

class CountOccurrencesTable : public testing::TestWithParam<CountCase> {};

TEST_P(CountOccurrencesTable, CountsLeftToRightWithoutOverlap) {
  const CountCase& c = GetParam();
  EXPECT_EQ(CountOccurrences(c.sub, c.text), c.count);
}

// The search resumes after the whole match: in "aaaa", "aa" is found at 1 and 3, so the count is
// 2. An empty sub counts 0, and case matters.
INSTANTIATE_TEST_SUITE_P(Table, CountOccurrencesTable,
                         testing::Values(CountCase{";", "a;b;c", 2}, CountCase{"aa", "aaaa", 2},
                                         CountCase{"aa", "aaa", 1}, CountCase{"A", "aAa", 1},
                                         CountCase{";", "", 0}, CountCase{"", "abc", 0},
                                         CountCase{"abc", "ab", 0}));

struct PosCase {
  std::string sub;
  std::string text;
  int n;
  int position;
};

class PosOfOccurrenceTable : public testing::TestWithParam<PosCase> {};

TEST_P(PosOfOccurrenceTable, GivesOneBasedPositionOfNthOccurrence) {
  const PosCase& c = GetParam();
  EXPECT_EQ(PosOfOccurrence(c.sub, c.text, c.n), c.position);
}

// Unlike the count, occurrences may overlap here: "aa" stands in "aaaa" at 1, 2 and 3, and the
// fourth gives 0. For a one-character separator both ways of counting agree.
INSTANTIATE_TEST_SUITE_P(Table, PosOfOccurrenceTable,
                         testing::Values(PosCase{";", "a;b;c", 2, 4}, PosCase{";", "a;b", 2, 0},
                                         PosCase{";", ";", 1, 1}, PosCase{";", "", 1, 0},
                                         PosCase{"aa", "aaaa", 2, 2}, PosCase{"aa", "aaaa", 3, 3},
                                         PosCase{"aa", "aaaa", 4, 0}, PosCase{"A", "aA", 1, 2},
                                         PosCase{"ab", "xa", 1, 0}));

}  // namespace
