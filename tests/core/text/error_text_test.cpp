/*
 * Checks the two steps from a failed system call to displayed words: an errno value becomes a
 * Windows error number, and that number becomes a run-time library text. Each step has its own
 * table, and one test joins them through platform::Error. The last table covers the dot that ends
 * a shown message.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/text/exception_text.h"
#include "platform/error.h"

namespace {

using core::ExceptionDisplayText;
using core::IoErrorText;
using platform::WindowsErrorNumber;

struct TextCase {
  int errorCode;
  std::string text;
};

class IoErrorTexts : public testing::TestWithParam<TextCase> {};

TEST_P(IoErrorTexts, GivesTheRunTimeLibrarysText) {
  EXPECT_EQ(IoErrorText(GetParam().errorCode), GetParam().text);
}

// Numbers without words of their own fall back to "I/O error" and the number. ENOSPC maps to 112
// below, so a full disk shows as "I/O error 112", while "Disk full" belongs to 101.
INSTANTIATE_TEST_SUITE_P(
    Table, IoErrorTexts,
    testing::Values(TextCase{2, "File not found"}, TextCase{3, "Invalid filename"},
                    TextCase{4, "Too many open files"}, TextCase{5, "File access denied"},
                    TextCase{100, "Read beyond end of file"}, TextCase{101, "Disk full"},
                    TextCase{106, "Invalid numeric input"}, TextCase{183, "I/O error 183"},
                    TextCase{19, "I/O error 19"}, TextCase{112, "I/O error 112"}));

struct ErrnoCase {
  int err;
  int systemError;
};

class ErrnoMapping : public testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMapping, GivesTheWindowsSystemErrorNumber) {
  EXPECT_EQ(WindowsErrorNumber(GetParam().err), GetParam().systemError);
}

// ENOENT gives 3, not 2, so a missing path reads "Invalid filename" rather than "File not found".
INSTANTIATE_TEST_SUITE_P(Table, ErrnoMapping,
                         testing::Values(ErrnoCase{ENOENT, 3}, ErrnoCase{ENOTDIR, 3},
                                         ErrnoCase{EACCES, 5}, ErrnoCase{EPERM, 5},
                                         ErrnoCase{EEXIST, 183}, ErrnoCase{EROFS, 19},
                                         ErrnoCase{ENOSPC, 112}, ErrnoCase{EDQUOT, 112},
                                         ErrnoCase{ENAMETOOLONG, 206}, ErrnoCase{EINVAL, 123},
                                         ErrnoCase{ELOOP, 1921}, ErrnoCase{EIO, 1117},
                                         ErrnoCase{EMLINK, 1117}));

TEST(Error, CarriesTheOperationThePathAndTheSystemsCodeAndWords) {
  const platform::Error denied(platform::Operation::CreateFolder, "/r", EACCES);
  EXPECT_EQ(denied.Op(), platform::Operation::CreateFolder);
  EXPECT_EQ(denied.Path(), "/r");
  EXPECT_EQ(denied.Code(), EACCES);
  EXPECT_STREQ(denied.what(), "Permission denied");
  // Both steps in a row: EACCES becomes 5, and 5 becomes this text, while what() keeps the
  // system's wording.
  EXPECT_EQ(IoErrorText(WindowsErrorNumber(denied.Code())), "File access denied");
}

TEST(Error, InOurOwnWordsHasNoSystemCode) {
  const platform::Error changed(platform::Operation::ReadFile, "/s/a", "source changed");
  EXPECT_EQ(changed.Code(), 0);
  EXPECT_STREQ(changed.what(), "source changed");
}

struct DisplayCase {
  std::string message;
  std::string shown;
};

class ExceptionDisplay : public testing::TestWithParam<DisplayCase> {};

TEST_P(ExceptionDisplay, AddsADotAfterACharacterSortingAfterIt) {
  EXPECT_EQ(ExceptionDisplayText(GetParam().message), GetParam().shown);
}

// The last character decides: "/" (0x2F) sorts after "." (0x2E) and gets a dot, "-" (0x2D) and the
// blank (0x20) do not. The UTF-8 "ä" ends in byte 0xA4, negative as a signed char, so a signed
// comparison would lose its dot.
INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionDisplay,
    testing::Values(DisplayCase{"File access denied", "File access denied."},
                    DisplayCase{"I/O error 183", "I/O error 183."}, DisplayCase{"Done.", "Done."},
                    DisplayCase{"Trailing ", "Trailing "}, DisplayCase{"Dash-", "Dash-"},
                    DisplayCase{"Slash/", "Slash/."}, DisplayCase{"Umlaut ä", "Umlaut ä."},
                    DisplayCase{"", ""}));

}  // namespace
