#pragma once

// What the tests of the careful file copy share: a source, a reserve and an outside folder of
// real files, and a copy run as a pass runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/reserving/copier.h"
#include "temp_folder.h"

namespace copy_testing {

using Names = std::vector<std::string>;

// Cases of the tables show as their names in the test output.
template <typename Case>
requires requires(const Case& testCase) { std::string_view(testCase.name); }
void PrintTo(const Case& testCase, std::ostream* out) { *out << testCase.name; }

inline struct stat LinkStatus(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
  return status;
}

// Sorted, so that a comparison shows any temporary file left behind.
using testing_support::EntriesOf;

inline void SetModified(const std::string& path, timespec modified) {
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline timespec SecondsAgo(time_t seconds) { return {std::time(nullptr) - seconds, 0}; }

// The words of a failure, or nothing.
inline std::string Message(const std::optional<platform::Error>& failure) {
  return failure ? failure->what() : "";
}

// Copies the entry called name of sourceFolder into reserveFolder, as a pass does.
inline reserving::CopyResult CopyEntry(const std::string& sourceFolder,
                                       const std::string& reserveFolder, const std::string& name) {
  const platform::Folder source = platform::Folder::Open(sourceFolder);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder);
  reserving::CopyResult reported;
  int reportedCount = 0;
  reserving::Copier copies(reserve, [&](std::size_t, const reserving::CopyResult* result) {
    ++reportedCount;
    if (result != nullptr) reported = *result;
  });
  copies.Copy(0, source, name);
  EXPECT_EQ(Message(copies.Finish()), "");
  EXPECT_EQ(reportedCount, 1);
  return reported;
}

// A source folder, a reserve folder and a folder outside both, for a file that must stay
// untouched.
class CopyTest : public testing::Test {
 protected:
  CopyTest() {
    testing_support::MakeFolder(sourceFolder_);
    testing_support::MakeFolder(reserveFolder_);
    testing_support::MakeFolder(outsideFolder_);
    testing_support::WriteFile(Outside("target.txt"), "outside bytes");
  }

  reserving::CopyResult Copy(const std::string& name) const {
    return CopyEntry(sourceFolder_, reserveFolder_, name);
  }

  std::string Source(const std::string& name) const { return sourceFolder_ + "/" + name; }
  std::string Reserve(const std::string& name) const { return reserveFolder_ + "/" + name; }
  std::string Outside(const std::string& name) const { return outsideFolder_ + "/" + name; }

  void ExpectOutsideUntouched() const {
    EXPECT_EQ(EntriesOf(outsideFolder_), Names{"target.txt"});
    EXPECT_EQ(testing_support::ReadFile(Outside("target.txt")), "outside bytes");
  }

  const testing_support::TempFolder root_;
  const std::string sourceFolder_ = root_ / "source";
  const std::string reserveFolder_ = root_ / "reserve";
  const std::string outsideFolder_ = root_ / "outside";
};

}  // namespace copy_testing
