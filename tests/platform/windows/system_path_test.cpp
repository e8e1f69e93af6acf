/*
 * Checks how a path becomes one that Windows takes past 260 characters, first as pure text, then
 * from relative paths, then on a real disk. The table pins down LongPathForm, and the relative
 * cases build on it.
 */
#include "platform/windows/system_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/windows/wide_text.h"
#include "windows_test_support.h"

namespace {

using platform::LongPathForm;
using platform::SystemPath;

struct Form {
  const wchar_t* full;
  const wchar_t* prefixed;
};

const Form Forms[] = {
    {L"C:\\Work\\a.pas", L"\\\\?\\C:\\Work\\a.pas"},
    {L"z:\\", L"\\\\?\\z:\\"},
    {L"\\\\server\\share\\a.pas", L"\\\\?\\UNC\\server\\share\\a.pas"},
    {L"\\\\?\\C:\\Work", L"\\\\?\\C:\\Work"},  // already prefixed
    {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},    // a device
    {L"C:", L"C:"},                            // not full: left for the system to refuse
    {L"", L""},
};

TEST(SystemPath, PrefixesFullPaths) {
  for (const Form& form : Forms) EXPECT_EQ(LongPathForm(form.full), form.prefixed) << form.full;
}

TEST(SystemPath, MakesRelativePathsFullFromTheWorkingFolder) {
  const std::wstring working = testing_support::WorkingFolder();
  // Windows takes a prefixed path literally, so "/" must be turned and ".." resolved before the
  // prefix goes on.
  EXPECT_EQ(SystemPath("sub/a.pas"), LongPathForm(working + L"\\sub\\a.pas"));
  EXPECT_EQ(SystemPath("sub\\..\\b.pas"), LongPathForm(working + L"\\b.pas"));
}

// Far past 260 characters, in names of 50: folders made, a file written and read back.
TEST(SystemPath, ReachesPathsLongerThanMaxPath) {
  const testing_support::WindowsTempFolder folder;
  std::string path = folder.Path();
  for (int depth = 0; depth < 8; ++depth) {
    // Eight levels of "\" and 50 bytes make 408, above the 400 checked below whatever the
    // temporary folder is. The literal is split because "\xA9d" would read on as one hex escape.
    path += "\\" + std::string(45, 'a' + depth) +
            "\xC3\xA9"
            "dir";
    ASSERT_TRUE(CreateDirectoryW(SystemPath(path).c_str(), nullptr)) << GetLastError();
  }
  path += "\\file.pas";
  ASSERT_GT(path.size(), 400u);
  testing_support::WriteWholeFile(SystemPath(path), "long");
  EXPECT_EQ(testing_support::ReadWholeFile(SystemPath(path)), "long");
}

}  // namespace
