#include <gtest/gtest.h>

#include <string>

#include "core/text/utf8.h"

namespace {

struct Utf8Case {
  std::string text;
  bool ascii;
  bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* out) {
  *out << testing::PrintToString(c.text) << (c.valid ? " valid" : " not valid");
}

class Utf8Table : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, TellsAsciiAndValidText) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(core::IsAscii(c.text), c.ascii);
  EXPECT_EQ(core::IsValidUtf8(c.text), c.valid);
}

// Names are checked eight bytes at a time and then byte by byte: what is not ASCII must be seen
// wherever it lies, in the first word, at its edge, in a later word or in the bytes after.
INSTANTIATE_TEST_SUITE_P(WhereTheByteLies, Utf8Table,
                         testing::Values(Utf8Case{"", true, true}, Utf8Case{"unit.pas", true, true},
                                         Utf8Case{"unit00000.pas", true, true},
                                         Utf8Case{"\xc3\xa9.pas", false, true},
                                         Utf8Case{"abcdefg\xc3\xa9.pas", false, true},
                                         Utf8Case{"abcdefgh\xc3\xa9", false, true},
                                         Utf8Case{"abcdefghijklmno\xff", false, false},
                                         Utf8Case{"abcdefghijklmnop\xff", false, false},
                                         Utf8Case{"abcdefghijklmnopq\xc3\xa9", false, true}));

// Valid means every sequence complete and in its shortest form, no surrogates, nothing past
// U+10FFFF.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Table,
    testing::Values(Utf8Case{"a\xe2\x82\xac", false, true},
                    Utf8Case{"a\xf0\x9f\x98\x80", false, true},
                    Utf8Case{"a\xf4\x8f\xbf\xbf", false, true}, Utf8Case{"a\xc3", false, false},
                    Utf8Case{"abcdefgh\xe2\x82", false, false}, Utf8Case{"a\x80", false, false},
                    Utf8Case{"a\xc0\xae", false, false}, Utf8Case{"a\xe0\x80\xae", false, false},
                    Utf8Case{"a\xed\xa0\x80", false, false},
                    Utf8Case{"a\xf4\x90\x80\x80", false, false},
                    Utf8Case{"a\xc3\xa9\xc3", false, false}));

}  // namespace
