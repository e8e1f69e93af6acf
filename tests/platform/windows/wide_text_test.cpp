#include "platform/windows/wide_text.h"

#include <gtest/gtest.h>

namespace {

using platform::Utf8Text;
using platform::WideText;

struct Both {
  const char* utf8;
  const wchar_t* wide;
};

// Both ways, unchanged: what names on NTFS may hold.
const Both Texts[] = {
    {"", L""},
    {"plain.pas", L"plain.pas"},
    {"caf\xC3\xA9", L"caf\u00E9"},                          // two bytes
    {"\xE6\x97\xA5\xE6\x9C\xAC.pas", L"\u65E5\u672C.pas"},  // three bytes
    {"\xF0\x9F\x98\x80", L"\U0001F600"},                    // four bytes, a surrogate pair
    {"\xEF\xBF\xBF\xC2\x80\x7F", L"\uFFFF\u0080\u007F"},    // the edges of each length
    {"\xED\xA0\x80x", L"\xD800x"},                          // an unpaired high surrogate
    {"x\xED\xBF\xBF", L"x\xDFFF"},                          // an unpaired low surrogate
    {"\xED\xB0\x80\xED\xA0\x80", L"\xDC00\xD800"},  // a low before a high pairs with nothing
};

TEST(WideText, RoundTripsEveryName) {
  for (const Both& text : Texts) {
    EXPECT_EQ(WideText(text.utf8), text.wide) << text.utf8;
    EXPECT_EQ(Utf8Text(text.wide), text.utf8) << text.utf8;
  }
}

struct Invalid {
  const char* utf8;
  const wchar_t* wide;
};

// Bytes that no name came from: each one that starts nothing valid becomes U+FFFD.
const Invalid InvalidTexts[] = {
    {"a\xFF"
     "b",
     L"a\uFFFDb"},
    {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // an overlong "/"
    {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},            // an overlong "/" in three bytes
    {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    {"\xE6\x97", L"\uFFFD\uFFFD"},                      // cut short at the end
    {"\xE6"
     "a",
     L"\uFFFD"
     "a"},                // cut short by a plain character
    {"\x80", L"\uFFFD"},  // a lone continuation byte
};

TEST(WideText, ReplacesWhatIsNoUtf8) {
  for (const Invalid& text : InvalidTexts) EXPECT_EQ(WideText(text.utf8), text.wide) << text.utf8;
}

}  // namespace
