/*
 * Checks the words told for a Windows error code, both for codes the system can describe and for
 * one it cannot.
 */
#include "platform/error.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

using platform::SystemWords;

// One line that can follow "...: " in a message, for codes with words of their own.
TEST(SystemWords, AreOneLineWithoutTheFullStop) {
  for (const DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                           ERROR_DISK_FULL, ERROR_SHARING_VIOLATION, ERROR_DIR_NOT_EMPTY}) {
    const std::string words = SystemWords(static_cast<int>(code));
    EXPECT_FALSE(words.empty()) << code;
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
    EXPECT_NE(words.back(), '.') << words;
    EXPECT_NE(words.back(), ' ') << words;
    EXPECT_EQ(words.find("system error"), std::string::npos) << words;
  }
}

TEST(SystemWords, NameTheCodeTheSystemHasNoWordsFor) {
  // The number is told in decimal: 0x20000000 is 536870912, and 0x1234 adds 4660. Windows keeps
  // bit 29, set here, for applications' own codes, so no system text exists for it.
  EXPECT_EQ(SystemWords(0x20001234), "system error 536875572");
}

}  // namespace
