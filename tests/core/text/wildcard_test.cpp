/*
 * Checks file name matching against patterns such as "*.pas", with the rules of the Windows file
 * search: case is ignored, and dots, blanks and question marks at the end of a pattern have
 * special meanings. Every table runs through the same test, which matches a name, lets the same
 * wildcard see other names, and matches the first name again. The tables are split by the rule
 * they exercise, so a failing suite name points to the rule that changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/wildcard.h"

namespace {

struct WildcardCase {
  std::string pattern;
  std::string name;
  bool matches;
};

// GoogleTest finds this overload by the argument's type and uses it to show a failing case as its
// pattern and name, rather than in its default form.
void PrintTo(const WildcardCase& c, std::ostream* out) {
  *out << '"' << c.pattern << "\" against \"" << c.name << '"';
}

class WildcardTable : public testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTable, MatchesAsTheFileSearchDoes) {
  const WildcardCase& c = GetParam();
  core::Wildcard wildcard(c.pattern);
  // The first match is on a fresh wildcard, the second below on a used one; a failure in the
  // second alone points to state kept between calls.
  EXPECT_EQ(wildcard.Matches(c.name), c.matches);
  // One wildcard serves a whole folder: the names matched before must not sway the next.
  for (const char* other :
       {"a.much.longer.name.than.most.pas", "\xff.pas", "\xc3\x84rger.p\xc3\xa4s", ""}) {
    // The result is ignored, as the call is made for its effect on the wildcard. The names differ
    // in kind: a long ASCII one, one that is not valid UTF-8, one with other letters, and the
    // empty one.
    wildcard.Matches(other);
  }
  EXPECT_EQ(wildcard.Matches(c.name), c.matches);
}

// The star must be able to run past an earlier match: in "a.pas.pas" it has to take "a.pas" for
// the rest to fit. The text after the star must reach the end of the name, so "a.pasx" and
// "a.pas.bak" fail. The dot counts as a character here, so "apas" fails for "*.pas", yet "*pas"
// accepts "x.pas" because the star takes "x.".
INSTANTIATE_TEST_SUITE_P(
    ExtensionPattern, WildcardTable,
    testing::Values(WildcardCase{"*.pas", "a.pas", true}, WildcardCase{"*.pas", "A.PAS", true},
                    WildcardCase{"*.pas", "a.b.pas", true}, WildcardCase{"*.pas", ".pas", true},
                    WildcardCase{"*.pas", "a.pas.bak", false},
                    WildcardCase{"*.pas", "a.pasx", false}, WildcardCase{"*.pas", "apas", false},
                    WildcardCase{"*.pas", "pas", false}, WildcardCase{"*.tar.gz", "a.tar.gz", true},
                    WildcardCase{"*.tar.gz", "a.gz", false}, WildcardCase{"*. pas", "x. pas", true},
                    WildcardCase{"*. pas", "x.pas", false}, WildcardCase{"*.pas", "a.pas.", false},
                    WildcardCase{"*.pas", "a.pas.pas", true}, WildcardCase{"*pas", "x.pas", true}));

// Every ASCII letter folds, both ways and on every path through the matcher: the literal tail,
// the automaton ("?"), UTF-8 names with other letters, and names that are not valid UTF-8.
// The neighbours of the letters, "@", "[", "`" and "{", have no case.
INSTANTIATE_TEST_SUITE_P(
    WholeAlphabet, WildcardTable,
    testing::Values(
        WildcardCase{"*.abcdefghijklmnopqrstuvwxyz", "x.ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        WildcardCase{"*.ABCDEFGHIJKLMNOPQRSTUVWXYZ", "x.abcdefghijklmnopqrstuvwxyz", true},
        WildcardCase{"*.?bcdefghijklmnopqrstuvwxyz", "x.ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        WildcardCase{"*.?BCDEFGHIJKLMNOPQRSTUVWXYZ", "x.abcdefghijklmnopqrstuvwxyz", true},
        WildcardCase{"*.äbcdefghijklmnopqrstuvwxyz", "x.ÄBCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        WildcardCase{"*.abcdefghijklmnopqrstuvwxyz", "\xff.ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        WildcardCase{"*.ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\xff.abcdefghijklmnopqrstuvwxyz", true},
        WildcardCase{"*.zip", "a.ZIP", true}, WildcardCase{"*.ZIP", "a.zip", true},
        WildcardCase{"*.@", "x.`", false}, WildcardCase{"*.`", "x.@", false},
        WildcardCase{"*.[", "x.{", false}, WildcardCase{"*.{", "x.[", false}));

// "*." comes from an empty field and stands for names without an extension.
INSTANTIATE_TEST_SUITE_P(
    EmptyExtension, WildcardTable,
    testing::Values(WildcardCase{"*.", "Makefile", true}, WildcardCase{"*.", "src", true},
                    WildcardCase{"*.", "a.txt", false}, WildcardCase{"*.", ".bashrc", false},
                    WildcardCase{"*.", "a.b.", true}, WildcardCase{"*.", "a.b.c", false},
                    WildcardCase{"*..", "Makefile", true}, WildcardCase{"*..", "a.txt", false}));

// Dots and blanks at the end are dropped from the pattern, not from the name: "*.pas. ." works as
// "*.pas", but "a.pas " keeps its blank and fails. "*. " matches every name listed here, even
// "a.txt", which "*." refuses. An extension field holding one blank therefore selects far more
// than an empty field.
INSTANTIATE_TEST_SUITE_P(
    TrailingDotsAndSpaces, WildcardTable,
    testing::Values(WildcardCase{"*.pas ", "a.pas", true}, WildcardCase{"*.pas.", "a.pas", true},
                    WildcardCase{"*.pas. .", "a.pas", true},
                    WildcardCase{"*.pas ", "a.pas ", false}, WildcardCase{"*. ", "a.txt", true},
                    WildcardCase{"*. ", "Makefile", true}, WildcardCase{"*. ", ".bashrc", true}));

// A dot before a final star can match the end of the name, so "*.*" accepts "Makefile" and "a.*"
// accepts "a". It does not match another character in its place: "a.*" refuses "ab". A star may
// also take nothing, as in "a.p" for "*.p*".
INSTANTIATE_TEST_SUITE_P(
    Stars, WildcardTable,
    testing::Values(WildcardCase{"*.*", "Makefile", true}, WildcardCase{"*.*", ".bashrc", true},
                    WildcardCase{"*.*", "a.b.c", true}, WildcardCase{"*", "a.b", true},
                    WildcardCase{"*.*.", "a", true}, WildcardCase{"a*", "a.b.c", true},
                    WildcardCase{"*s", "a.pas", true}, WildcardCase{"*.p*", "a.pas", true},
                    WildcardCase{"*.p*", "a.p", true}, WildcardCase{"*.p*", "a.txt", false},
                    WildcardCase{"a.*", "a", true}, WildcardCase{"a.*", "ab", false}));

INSTANTIATE_TEST_SUITE_P(
    QuestionMarks, WildcardTable,
    testing::Values(WildcardCase{"*.pa?", "x.pas", true}, WildcardCase{"*.pa?", "x.pa", true},
                    WildcardCase{"*.pa?", "x.pass", false}, WildcardCase{"*.pa?", "x.p", false},
                    WildcardCase{"*.pa??", "x.pa", true}, WildcardCase{"a?c", "abc", true},
                    WildcardCase{"a?c", "a.c", false}, WildcardCase{"a?.c", "a.c", true},
                    WildcardCase{"*.?", "a.b", true}, WildcardCase{"*.?", "ab", true},
                    WildcardCase{"*.?", "a.bc", false}));

// Letters of UTF-8 names compare without case, one character against one character.
INSTANTIATE_TEST_SUITE_P(
    Utf8Names, WildcardTable,
    testing::Values(WildcardCase{"*.päs", "x.PÄS", true}, WildcardCase{"*.PÄS", "x.päs", true},
                    WildcardCase{"*.σ", "x.Σ", true}, WildcardCase{"*.ß", "x.SS", false},
                    WildcardCase{"*.ss", "x.ß", false}, WildcardCase{"*.p?s", "x.päs", true},
                    WildcardCase{"*.p?s", "x.pääs", false}, WildcardCase{"*.*", "ä", true}));

// Names that are not valid UTF-8 compare byte for byte, ASCII letters still without case.
INSTANTIATE_TEST_SUITE_P(NonUtf8Names, WildcardTable,
                         testing::Values(WildcardCase{"*.pas", "\xff.PAS", true},
                                         WildcardCase{"*.p\xe4s", "x\xff.P\xe4S", true},
                                         WildcardCase{"*.päs", "\xff.päs", true},
                                         WildcardCase{"*.päs", "\xff.PÄS", false},
                                         WildcardCase{"*.p?s", "\xff.päs", false},
                                         WildcardCase{"*.p??s", "\xff.päs", true},
                                         WildcardCase{"*.txt", "a\xc0\xaetxt", false}));

}  // namespace
