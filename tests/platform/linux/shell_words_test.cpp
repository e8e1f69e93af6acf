/*
 * Checks how a line of text is split into words by the quoting rules of sh, with variables, globs
 * and operators left as plain text. Each row of one table becomes its own test, which splits the
 * row's text and compares the whole word list, order and empty words included.
 */
#include "platform/linux/shell_words.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
  // digits or underscores.
  std::string name;
  std::string text;
  Words words;
};

// GoogleTest prints a parameter through this; without it, it would dump the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.name; }

class SplitShellWordsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitShellWordsTest, SplitsAsShDoesWithoutExpanding) {
  EXPECT_EQ(platform::SplitShellWords(GetParam().text), GetParam().words);
}

// The texts carry C++ escaping too: "a\\" is the letter a and one backslash. Inside double quotes
// a backslash goes only before a double quote, backslash, dollar, backtick or newline, so \x keeps
// both characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitShellWordsTest,
    testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t\n ", {}},
                    SplitCase{"BlanksSeparate", "  a \t b\nc  ", {"a", "b", "c"}},
                    SplitCase{"QuotesGroup", "'a b' \"c  d\"", {"a b", "c  d"}},
                    SplitCase{"QuotesJoinTheirNeighbours", "x'a b'\"c\"y", {"xa bcy"}},
                    SplitCase{"EmptyQuotesMakeWords", "'' \"\" a", {"", "", "a"}},
                    SplitCase{"QuoteBetweenSingleQuotes", "'it'\\''s'", {"it's"}},
                    SplitCase{
                        "BackslashKeepsTheNext", "a\\ b \\'c\\\" \\\\", {"a b", "'c\"", "\\"}},
                    SplitCase{"FinalBackslashStays", "a\\", {"a\\"}},
                    SplitCase{"LineContinuationVanishes", "a\\\nb c \\\n d", {"ab", "c", "d"}},
                    SplitCase{"SingleQuotesKeepEverything", "'a\\b \"c\" $d'", {"a\\b \"c\" $d"}},
                    SplitCase{"DoubleQuotesEscapeOnlyFive",
                              "\"a\\\"b\\\\c\\$d\\`e\\xf\\\ng 'h'\"",
                              {"a\"b\\c$d`e\\xfg 'h'"}},
                    SplitCase{"NothingIsExpanded",
                              "$HOME ${PATH} $(ls) `ls` *.txt ~ {a,b} #c",
                              {"$HOME", "${PATH}", "$(ls)", "`ls`", "*.txt", "~", "{a,b}", "#c"}},
                    SplitCase{"OperatorsAreOrdinary", "a;b|c&d>e<f(g)", {"a;b|c&d>e<f(g)"}},
                    SplitCase{"UnclosedSingleQuoteRunsToTheEnd", "a 'b c", {"a", "b c"}},
                    SplitCase{"UnclosedDoubleQuoteRunsToTheEnd", "a \"b c\\\"", {"a", "b c\""}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

}  // namespace
