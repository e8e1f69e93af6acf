/*
 * Drives platform::DurableCopies, and once RemoveStaleTemporaries, on real folders and checks what
 * then stands in the reserve: bytes, permissions, times, stamps, failure texts and leftover names.
 * Most tests lay out a source entry and perhaps a previous copy, then go through CopyEntry, which
 * opens both folders, copies one name, finishes the window and returns the result the callback
 * heard. The recurring rule is that a failed copy leaves the previous copy, or nothing, and no
 * temporary beside it. Tests that need a small filesystem or a storage fault run twice: the first
 * run sets up mounts or environment variables and starts the same test again, and that second run
 * does the checks.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "private_mounts.h"
#include "rerun.h"
#include "temp_folder.h"

namespace {

using platform::CopyResult;
using platform::FileStamp;
using platform::RemoveStaleTemporaries;
using testing_support::CurrentTestCommand;
using testing_support::MakeFolder;
using testing_support::Pattern;
using testing_support::PrivateScratch;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RerunWithPrivateMounts;
using testing_support::TempFolder;
using testing_support::WriteFile;
using Names = std::vector<std::string>;

// The tests compare these texts whole with CopyResult::failure, so a change of wording in the
// copier has to be made here too. NotRegularFile has a second use: RefusedSourceTest expects
// `skipped` exactly where this is the failure text.
constexpr char NotRegularFile[] = "not a regular file";
constexpr char SameFile[] = "source and destination are the same file";
constexpr char SourceChanged[] = "source changed while being copied";

// Cases of the tables show as their names in the test output.
template <typename Case>
requires requires(const Case& testCase) { std::string_view(testCase.name); }
// ModeCase has no `name` member, so the constraint takes this overload out of the running there
// and ModeCase prints through a PrintTo of its own.
void PrintTo(const Case& testCase, std::ostream* out) { *out << testCase.name; }

// Uses lstat, so a symbolic link is described itself and not what it leads to; tests rely on this
// to see whether a link still stands at the destination. A failed call is only recorded, and the
// caller goes on with a status that began as zeros.
struct stat LinkStatus(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
  return status;
}

// Sorted, so that a comparison shows any temporary file left behind.
Names EntriesOf(const std::string& folder) {
  // The iterator leaves out "." and ".." but gives hidden names, which is how a leftover
  // ".zarvok-tmp-" file shows. Its order is unspecified, so lists compared with this one must be
  // written in sorted order.
  Names names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// UTIME_OMIT leaves the access time alone. AT_SYMLINK_NOFOLLOW puts the time on a link itself, so
// a link can be aged without touching the file it names.
void SetModified(const std::string& path, timespec modified) {
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

timespec SecondsAgo(time_t seconds) { return {std::time(nullptr) - seconds, 0}; }

void ExpectSameTime(const timespec& actual, const timespec& expected) {
  EXPECT_EQ(actual.tv_sec, expected.tv_sec);
  EXPECT_EQ(actual.tv_nsec, expected.tv_nsec);
}

// Compares the stamp with the file as it is now, change time included. A chmod or another write to
// the file between the copy and this check would therefore make it fail, and a stamp taken before
// the copier's own last change to the file would not match either.
void ExpectStampOf(const FileStamp& stamp, const std::string& path) {
  SCOPED_TRACE(path);
  const struct stat status = LinkStatus(path);
  EXPECT_EQ(stamp.device, status.st_dev);
  EXPECT_EQ(stamp.inode, status.st_ino);
  EXPECT_EQ(stamp.size, status.st_size);
  ExpectSameTime(stamp.modified, status.st_mtim);
  ExpectSameTime(stamp.changed, status.st_ctim);
}

// Binding creates the socket's entry in the folder, and the entry stays after the descriptor is
// closed. The strict length check leaves room for the terminating zero that the memcpy takes
// along.
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Copies the entry called name of sourceFolder into reserveFolder, as a pass does.
CopyResult CopyEntry(const std::string& sourceFolder, const std::string& reserveFolder,
                     const std::string& name) {
  // The folders and the two variables the callback writes to are declared before `copies`, so they
  // outlive it. Finish() gets the single waiting copy installed and heard before `heard` is
  // returned. A copy that fails is told through its result: Finish() is expected to return 0 for
  // those too, as the refused and disk-full tests also come through here. The count of 1 rules out
  // an entry that is reported twice or dropped.
  const platform::Folder source = platform::Folder::Open(sourceFolder);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder);
  CopyResult heard;
  int heardCount = 0;
  platform::DurableCopies copies(reserve, [&](std::size_t, const CopyResult* result) {
    ++heardCount;
    if (result != nullptr) heard = *result;
  });
  copies.Copy(0, source, name);
  EXPECT_EQ(copies.Finish(), 0);
  EXPECT_EQ(heardCount, 1);
  return heard;
}

// A source folder, a reserve folder and a folder outside both, for a file that must stay
// untouched.
class CopyTest : public testing::Test {
 protected:
  // The members below are initialised before this body runs, so the three paths are ready.
  // "target.txt" is the bait: links at a destination point to it, and ExpectOutsideUntouched shows
  // whether a copy was written through them.
  CopyTest() {
    MakeFolder(sourceFolder_);
    MakeFolder(reserveFolder_);
    MakeFolder(outsideFolder_);
    WriteFile(Outside("target.txt"), "outside bytes");
  }

  // Each call opens both folders afresh and finishes its own window, so the copy is installed, or
  // has failed, by the time this returns. A second call therefore behaves as a later pass over the
  // same name.
  CopyResult Copy(const std::string& name) const {
    return CopyEntry(sourceFolder_, reserveFolder_, name);
  }

  std::string Source(const std::string& name) const { return sourceFolder_ + "/" + name; }
  std::string Reserve(const std::string& name) const { return reserveFolder_ + "/" + name; }
  std::string Outside(const std::string& name) const { return outsideFolder_ + "/" + name; }

  // Looks at names and bytes only, so a test may change the target's time itself and still use
  // this. A file newly created outside, as through a dangling link, shows up in the list of names.
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(EntriesOf(outsideFolder_), Names{"target.txt"});
    EXPECT_EQ(ReadFile(Outside("target.txt")), "outside bytes");
  }

  // Has to stay the first member: the three paths are built from it, and members are initialised
  // in the order they are declared.
  const TempFolder root_;
  const std::string sourceFolder_ = root_ / "source";
  const std::string reserveFolder_ = root_ / "reserve";
  const std::string outsideFolder_ = root_ / "outside";
};

struct ContentCase {
  const char* name;
  std::size_t size;
  bool previousCopy;
};

class CopyContentTest : public CopyTest, public testing::WithParamInterface<ContentCase> {};

TEST_P(CopyContentTest, CopiesBytesTimeAndPermissions) {
  const std::string bytes = Pattern(GetParam().size);
  // The nanosecond part is not zero, so a copy that kept only whole seconds or microseconds would
  // fail the time comparison. The time is set after the content is written, because writing moves
  // the modification time to now.
  const timespec modified{1234567890, 123456789};
  WriteFile(Source("a.pas"), bytes);
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0640), 0);
  SetModified(Source("a.pas"), modified);
  if (GetParam().previousCopy) WriteFile(Reserve("a.pas"), "previous copy");

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << result.failure;
  EXPECT_EQ(result.failure, "");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and the
  // largest case holds more than 10 MiB.
  EXPECT_TRUE(ReadFile(Reserve("a.pas")) == bytes);
  const struct stat copy = LinkStatus(Reserve("a.pas"));
  EXPECT_TRUE(S_ISREG(copy.st_mode));
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
  ExpectSameTime(copy.st_mtim, modified);
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
  ExpectStampOf(result.source, Source("a.pas"));
  ASSERT_TRUE(result.copy);
  ExpectStampOf(*result.copy, Reserve("a.pas"));
}

// 10 * 1,048,576 + 123 = 10,485,883 bytes. The number is odd, so no even chunk size divides it,
// and the last chunk is a short one.
constexpr std::size_t SeveralChunks = (std::size_t{10} << 20) + 123;

INSTANTIATE_TEST_SUITE_P(
    Sizes, CopyContentTest,
    testing::Values(ContentCase{"EmptyNew", 0, false}, ContentCase{"EmptyReplacing", 0, true},
                    ContentCase{"OneByteNew", 1, false},
                    ContentCase{"PageAndMoreReplacing", 4097, true},
                    ContentCase{"SeveralChunksNew", SeveralChunks, false},
                    ContentCase{"SeveralChunksReplacing", SeveralChunks, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  mode_t source;
  mode_t copy;
};

// Without this the test output would show the raw bytes of the struct. Modes read naturally in
// octal, and the stream is put back to decimal so that numbers printed after it are not changed.
void PrintTo(const ModeCase& testCase, std::ostream* out) {
  *out << std::oct << "source " << testCase.source << ", copy " << testCase.copy << std::dec;
}

class CopyModeTest : public CopyTest, public testing::WithParamInterface<ModeCase> {};

// The previous copy is wider than the source each time: its permissions must not survive.
TEST_P(CopyModeTest, CopyNeverGetsWiderPermissionsNorSetIdBits) {
  WriteFile(Source("a.pas"), "source bytes");
  ASSERT_EQ(chmod(Source("a.pas").c_str(), GetParam().source), 0);
  WriteFile(Reserve("a.pas"), "previous copy");
  ASSERT_EQ(chmod(Reserve("a.pas").c_str(), 0777), 0);

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << result.failure;
  // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits in the comparison. For the
  // case 04755 a copy that kept the bit would show 04755 and fail against the expected 0755; with
  // a mask of 0777 it would pass unnoticed.
  EXPECT_EQ(LinkStatus(Reserve("a.pas")).st_mode & 07777, GetParam().copy);
}

INSTANTIATE_TEST_SUITE_P(Modes, CopyModeTest,
                         testing::Values(ModeCase{0644, 0644}, ModeCase{0600, 0600},
                                         ModeCase{0440, 0440}, ModeCase{0755, 0755},
                                         ModeCase{04755, 0755}, ModeCase{02750, 0750},
                                         ModeCase{06711, 0711}, ModeCase{01777, 0777}),
                         [](const auto& info) {
                           // Test names must be unique and made of letters, digits or underscores.
                           // Four octal digits give "Source0644" or "Source4755": ten characters
                           // and the terminating zero, which fit into 16.
                           char name[16];
                           std::snprintf(name, sizeof name, "Source%04o",
                                         static_cast<unsigned>(info.param.source));
                           return std::string(name);
                         });

// Copies carry the source's permissions, so the second pass meets a read-only copy.
TEST_F(CopyTest, ReadOnlySourceIsReservedAgainOverItsReadOnlyCopy) {
  WriteFile(Source("a.pas"), "first version");
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0444), 0);
  ASSERT_TRUE(Copy("a.pas").copied);
  // A user other than root cannot open a 0444 file for writing, so the source is made writable for
  // the second version and read-only again before the copy.
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0644), 0);
  WriteFile(Source("a.pas"), "second version");
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0444), 0);

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << result.failure;
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "second version");
  EXPECT_EQ(LinkStatus(Reserve("a.pas")).st_mode & 07777, 0444u);
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

// Group permissions are only meaningful for the source's own group.
TEST_F(CopyTest, CopyKeepsTheGroupItsGroupPermissionsAreFor) {
  constexpr gid_t OtherGroup = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the source a group of its choice";
  WriteFile(Source("a.pas"), "group bytes");
  // A user ID of -1 tells chown to leave the owner as it is, so only the group changes. The 0640
  // set next gives that group a read right that would mean something else if the copy fell to
  // another group.
  ASSERT_EQ(chown(Source("a.pas").c_str(), static_cast<uid_t>(-1), OtherGroup), 0);
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0640), 0);

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << result.failure;
  EXPECT_EQ(LinkStatus(Reserve("a.pas")).st_gid, OtherGroup);
  EXPECT_EQ(LinkStatus(Reserve("a.pas")).st_mode & 07777, 0640u);
}

struct StandingCase {
  const char* name;
  // Puts something at destination, given the folder outside that holds "target.txt".
  std::function<void(const std::string& destination, const std::string& outside)> put;
};

class CopyOverTest : public CopyTest, public testing::WithParamInterface<StandingCase> {};

// Three checks work together. LinkStatus does not follow links, so a link still standing at the
// destination is not a regular file and fails. ExpectOutsideUntouched catches bytes written
// through a symbolic or hard link, and also a file "missing" created through the dangling one. The
// list of reserve entries shows that the replacement left no temporary behind.
TEST_P(CopyOverTest, WhateverStandsAtDestinationIsReplacedNotWrittenThrough) {
  WriteFile(Source("a.pas"), "source bytes");
  GetParam().put(Reserve("a.pas"), outsideFolder_);

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << result.failure;
  EXPECT_TRUE(S_ISREG(LinkStatus(Reserve("a.pas")).st_mode));
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "source bytes");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
  ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Standing, CopyOverTest,
    testing::Values(
        StandingCase{"LinkToFileOutside",
                     [](const std::string& destination, const std::string& outside) {
                       ASSERT_EQ(symlink((outside + "/target.txt").c_str(), destination.c_str()),
                                 0);
                     }},
        StandingCase{"LinkToFolderOutside",
                     [](const std::string& destination, const std::string& outside) {
                       ASSERT_EQ(symlink(outside.c_str(), destination.c_str()), 0);
                     }},
        StandingCase{"DanglingLinkOutside",
                     [](const std::string& destination, const std::string& outside) {
                       ASSERT_EQ(symlink((outside + "/missing").c_str(), destination.c_str()), 0);
                     }},
        StandingCase{"HardLinkToFileOutside",
                     [](const std::string& destination, const std::string& outside) {
                       ASSERT_EQ(link((outside + "/target.txt").c_str(), destination.c_str()), 0);
                     }},
        StandingCase{"ReadOnlyCopy",
                     [](const std::string& destination, const std::string&) {
                       WriteFile(destination, "previous copy");
                       ASSERT_EQ(chmod(destination.c_str(), 0400), 0);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder is the one thing at the destination that is not replaced. The expected failure is the
// system's text for EISDIR. The folder holds a file, so losing or emptying it would show, and the
// second list shows that the abandoned copy left no temporary.
TEST_F(CopyTest, FolderAtDestinationIsLeftAsItWas) {
  WriteFile(Source("a.pas"), "source bytes");
  MakeFolder(Reserve("a.pas"));
  WriteFile(Reserve("a.pas") + "/inner", "inner bytes");

  const CopyResult result = Copy("a.pas");

  EXPECT_FALSE(result.copied);
  EXPECT_EQ(result.failure, "Is a directory");
  EXPECT_EQ(EntriesOf(Reserve("a.pas")), Names{"inner"});
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

struct SameFileCase {
  const char* name;
  // Given the source folder holding "a.pas", the reserve folder and the test's root folder,
  // returns the source and destination paths that name the same file, under the same name.
  std::function<std::pair<std::string, std::string>(
      const std::string& source, const std::string& reserve, const std::string& root)>
      paths;
};

class SameFileTest : public CopyTest, public testing::WithParamInterface<SameFileCase> {};

// Identity, kind and times of an entry, to see that nothing was done to it.
struct Look {
  ino_t inode;
  mode_t mode;
  timespec modified;
  // Tells more than the other fields: writing, chmod, linking or renaming moves it on, and it
  // cannot be set back with utimensat. A change that was undone afterwards would still show here.
  timespec changed;
};

Look LookOf(const std::string& path) {
  const struct stat status = LinkStatus(path);
  return {status.st_ino, status.st_mode, status.st_mtim, status.st_ctim};
}

void ExpectSameLook(const Look& actual, const Look& expected) {
  EXPECT_EQ(actual.inode, expected.inode);
  EXPECT_EQ(actual.mode, expected.mode);
  ExpectSameTime(actual.modified, expected.modified);
  ExpectSameTime(actual.changed, expected.changed);
}

TEST_P(SameFileTest, IsFailedCopyThatTouchesNothing) {
  WriteFile(Source("a.pas"), "source bytes");
  SetModified(Source("a.pas"), SecondsAgo(3600));
  const auto [source, destination] = GetParam().paths(sourceFolder_, reserveFolder_, root_.Path());
  // The looks are taken after paths() has run, because making a hard link to the source moves the
  // source's change time on. Taken earlier, they would differ in that case even if the copy
  // touched nothing.
  const Look sourceBefore = LookOf(Source("a.pas"));
  const Look destinationBefore = LookOf(destination);
  const Names sourceEntries = EntriesOf(sourceFolder_);
  const Names reserveEntries = EntriesOf(reserveFolder_);

  const std::filesystem::path sourcePath(source);
  const std::filesystem::path destinationPath(destination);
  // CopyEntry takes one name for both folders, so a case whose two paths ended differently would
  // not test the files it names.
  ASSERT_EQ(sourcePath.filename(), destinationPath.filename());
  const CopyResult result =
      CopyEntry(sourcePath.parent_path(), destinationPath.parent_path(), sourcePath.filename());

  EXPECT_FALSE(result.copied);
  EXPECT_EQ(result.failure, SameFile);
  EXPECT_EQ(ReadFile(Source("a.pas")), "source bytes");
  ExpectSameLook(LookOf(Source("a.pas")), sourceBefore);
  ExpectSameLook(LookOf(destination), destinationBefore);
  EXPECT_EQ(EntriesOf(sourceFolder_), sourceEntries);
  EXPECT_EQ(EntriesOf(reserveFolder_), reserveEntries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameFileTest,
    testing::Values(
        SameFileCase{"ReserveIsSourceFolder",
                     [](const std::string& source, const std::string&, const std::string&) {
                       return std::pair{source + "/a.pas", source + "/a.pas"};
                     }},
        SameFileCase{"ReserveIsLinkToSourceFolder",
                     [](const std::string& source, const std::string&, const std::string& root) {
                       EXPECT_EQ(symlink(source.c_str(), (root + "/link").c_str()), 0);
                       return std::pair{source + "/a.pas", root + "/link/a.pas"};
                     }},
        SameFileCase{"SourceIsLinkInReserveFolder",
                     [](const std::string& source, const std::string&, const std::string&) {
                       // Here the source folder serves as the reserve as well, and the entry is a
                       // link to its neighbour. Copying would replace the link "l.pas" by a file
                       // of its own, so the look at the destination, which is the link itself, has
                       // to stay the same.
                       EXPECT_EQ(symlink("a.pas", (source + "/l.pas").c_str()), 0);
                       return std::pair{source + "/l.pas", source + "/l.pas"};
                     }},
        SameFileCase{"DestinationIsLinkToSource",
                     [](const std::string& source, const std::string& reserve, const std::string&) {
                       // Elsewhere a link at the destination is simply replaced, as the
                       // CopyOverTest cases show. This one leads to the very file being copied,
                       // and that makes it a refused copy with the link left standing.
                       EXPECT_EQ(symlink((source + "/a.pas").c_str(), (reserve + "/a.pas").c_str()),
                                 0);
                       return std::pair{source + "/a.pas", reserve + "/a.pas"};
                     }},
        SameFileCase{"DestinationIsHardLinkOfSource",
                     [](const std::string& source, const std::string& reserve, const std::string&) {
                       // Neither name is a link that could be followed: both are equal names of
                       // one inode, so comparing paths would not reveal that they are the same
                       // file.
                       EXPECT_EQ(link((source + "/a.pas").c_str(), (reserve + "/a.pas").c_str()),
                                 0);
                       return std::pair{source + "/a.pas", reserve + "/a.pas"};
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::function<void(const std::string& path)> put;  // makes the source entry
  const char* failure;
};

class RefusedSourceTest : public CopyTest, public testing::WithParamInterface<RefusedCase> {};

// Over a previous copy and where there is none; a FIFO must not block (the test would hang).
TEST_P(RefusedSourceTest, LeavesPreviousCopyOrNothing) {
  // The same kind of entry is made twice, but only "a.pas" has a previous copy in the reserve. One
  // loop thus covers both outcomes: the old copy kept, and no "b.pas" appearing.
  GetParam().put(Source("a.pas"));
  GetParam().put(Source("b.pas"));
  WriteFile(Reserve("a.pas"), "previous copy");

  for (const char* name : {"a.pas", "b.pas"}) {
    const CopyResult result = Copy(name);
    EXPECT_FALSE(result.copied) << name;
    EXPECT_EQ(result.failure, GetParam().failure) << name;
    // An entry that exists but is no regular file counts as skipped; a missing source or a
    // dangling link is a failure without being skipped.
    EXPECT_EQ(result.skipped, GetParam().failure == std::string_view(NotRegularFile)) << name;
  }
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RefusedSourceTest,
    testing::Values(
        RefusedCase{"Missing", [](const std::string&) {}, "No such file or directory"},
        RefusedCase{"DanglingLink",
                    [](const std::string& path) { ASSERT_EQ(symlink("gone", path.c_str()), 0); },
                    "No such file or directory"},
        RefusedCase{"Folder", [](const std::string& path) { MakeFolder(path); }, NotRegularFile},
        RefusedCase{"Fifo",
                    [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
                    NotRegularFile},
        RefusedCase{"Socket", [](const std::string& path) { MakeSocket(path); }, NotRegularFile},
        RefusedCase{
            "LinkToDevice",
            [](const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); },
            NotRegularFile}),
    [](const auto& info) { return std::string(info.param.name); });

// A writer appends to the source all the while; copies are tried until one sees a change, which
// the steady appending makes the first one almost always.
TEST_F(CopyTest, SourceChangingWhileCopiedIsNotInstalled) {
  // 8 MiB makes the copy last long enough for a one-byte append to fall within it. The counter
  // below tells when the writer is really under way; before that, a copy could finish with no
  // change to see.
  WriteFile(Source("a.pas"), Pattern(std::size_t{8} << 20));
  WriteFile(Reserve("a.pas"), "previous copy");
  std::atomic<bool> stop{false};
  std::atomic<long> appends{0};
  std::thread writer([&] {
    const int fd = open(Source("a.pas").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    while (fd >= 0 && !stop) {
      if (write(fd, "x", 1) == 1) ++appends;
    }
    if (fd >= 0) close(fd);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (appends == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // FAIL() returns from the test, and destroying a thread that can still be joined ends the whole
  // program, so the writer is stopped and joined first.
  if (appends == 0) {
    stop = true;
    writer.join();
    FAIL() << "the writer did not get to write within 30 s";
  }

  CopyResult result;
  // Ends at the first copy that fails, or after 200 that did not. After each copy that went
  // through, the old content is put back, so the check for "previous copy" below speaks of the
  // failing attempt alone. If none of the 200 saw a change, `copied` is still true and the test
  // fails.
  for (int attempt = 0; attempt < 200 && result.failure.empty(); ++attempt) {
    result = Copy("a.pas");
    if (result.copied) WriteFile(Reserve("a.pas"), "previous copy");
  }
  stop = true;
  writer.join();

  EXPECT_FALSE(result.copied);
  EXPECT_EQ(result.failure, SourceChanged);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

TEST_F(CopyTest, RemoveStaleTemporariesRemovesOnlyOurOldLeftovers) {
  const auto put = [&](const std::string& name, time_t age) {
    WriteFile(Reserve(name), "left over");
    SetModified(Reserve(name), SecondsAgo(age));
  };
  constexpr time_t TwoHours = 2 * 3600;
  put(".zarvok-tmp-AbC123", TwoHours);
  put(".zarvok-tmp-zz9900", TwoHours);
  put(".zarvok-tmp-Xyz789", 1800);
  // Around the hour, with room for the seconds the test takes.
  put(".zarvok-tmp-Under1", 3600 - 10);
  // The limit lies at one hour: 3600 - 10 = 3590 seconds is kept and 3600 + 10 = 3610 is removed.
  // The files age while the test runs, so the younger one has ten seconds before it would cross
  // the limit.
  put(".zarvok-tmp-Over01", 3600 + 10);
  // Each is two hours old and so stays only because of its name: another or no prefix, five or
  // seven characters after the prefix where ours have six, an underscore among them, or no leading
  // dot.
  const Names foreign{".hidden", ".zarvok-tmp-AbC12", ".zarvok-tmp-AbC1234", ".zarvok-tmp-Ab_12",
                      "a.pas",   "zarvok-tmp-AbC123"};
  for (const std::string& name : foreign) put(name, TwoHours);
  ASSERT_EQ(symlink(Outside("target.txt").c_str(), Reserve(".zarvok-tmp-Lnk123").c_str()), 0);
  SetModified(Reserve(".zarvok-tmp-Lnk123"), SecondsAgo(TwoHours));
  // The link's target is aged as well. A check that followed the link would then find an old
  // regular file under one of our names and remove the link; looking at the entry itself finds a
  // link, which stays, as the folder of the same age does.
  SetModified(Outside("target.txt"), SecondsAgo(TwoHours));
  MakeFolder(Reserve(".zarvok-tmp-Dir123"));
  SetModified(Reserve(".zarvok-tmp-Dir123"), SecondsAgo(TwoHours));

  RemoveStaleTemporaries(platform::Folder::Open(reserveFolder_));

  Names kept = foreign;
  kept.insert(kept.end(), {".zarvok-tmp-Xyz789", ".zarvok-tmp-Under1", ".zarvok-tmp-Lnk123",
                           ".zarvok-tmp-Dir123"});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(EntriesOf(reserveFolder_), kept);
  ExpectOutsideUntouched();
}

// Disk full needs a small filesystem: a tmpfs, mounted in a mount namespace of the test's own.

// Writes a file at path that leaves only `left` bytes free on its filesystem.
void FillDisk(const std::string& path, std::size_t left) {
  // Asks about the parent folder because the filler does not exist yet. f_bavail counts blocks of
  // f_frsize bytes that an ordinary user may still take. The check for more than `left` also keeps
  // the unsigned subtraction from wrapping round to a huge size.
  struct statvfs disk {};
  ASSERT_EQ(statvfs(std::filesystem::path(path).parent_path().c_str(), &disk), 0);
  const std::size_t available = disk.f_bavail * disk.f_frsize;
  ASSERT_GT(available, left);
  WriteFile(path, std::string(available - left, 'f'));
}

// Parameter: whether the source lies on the full disk too (kernel copy within one filesystem)
// or elsewhere (read and write across filesystems).
class DiskFullTest : public testing::TestWithParam<bool> {};

TEST_P(DiskFullTest, FailedCopyLeavesPreviousCopyOrNothing) {
  // There is no private scratch folder in the first run: it starts this same test again in a mount
  // namespace of its own and returns. Only the second run gets past here, and its tmpfs goes away
  // with that namespace.
  const char* scratch = PrivateScratch();
  if (scratch == nullptr) {
    const TempFolder folder;
    RerunWithPrivateMounts(folder.Path());
    return;
  }
  const std::string disk = std::string(scratch) + "/disk";
  MakeFolder(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const std::string sourceFolder = (GetParam() ? disk : std::string(scratch)) + "/source";
  const std::string reserveFolder = disk + "/reserve";
  MakeFolder(sourceFolder);
  MakeFolder(reserveFolder);
  WriteFile(sourceFolder + "/a.pas", Pattern(std::size_t{256} << 10));
  WriteFile(sourceFolder + "/b.pas", Pattern(std::size_t{256} << 10));
  WriteFile(reserveFolder + "/a.pas", "previous copy");
  // Written last, once the sources and the previous copy have their room. The 64 KiB left are a
  // quarter of one 256 KiB copy: room to begin it, but not to complete it.
  FillDisk(disk + "/filler", std::size_t{64} << 10);

  for (const char* name : {"a.pas", "b.pas"}) {
    const CopyResult result = CopyEntry(sourceFolder, reserveFolder, name);
    EXPECT_FALSE(result.copied) << name;
    EXPECT_EQ(result.failure, "No space left on device") << name;
  }
  EXPECT_EQ(ReadFile(reserveFolder + "/a.pas"), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder), Names{"a.pas"});
}

INSTANTIATE_TEST_SUITE_P(Where, DiskFullTest, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SourceOnFullDisk" : "SourceElsewhere");
});

// The mkfs of ext4, or "" where it is missing.
std::string MakeExt4Program() {
  for (const char* path : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Unmounts a folder when it goes, whatever the test did; the loop device of a loop mount goes
// with it.
class MountGuard {
 public:
  explicit MountGuard(std::string folder) : folder_(std::move(folder)) {}
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;
  // MNT_DETACH takes the mount out of the tree even while something still uses it, so a test that
  // stopped half-way is cleaned up too. Copying the guard is forbidden because two of them would
  // unmount the same folder twice.
  ~MountGuard() { umount2(folder_.c_str(), MNT_DETACH); }

 private:
  std::string folder_;
};

// Reads path from its disk rather than from memory.
std::string ReadFromDisk(const std::string& path) {
  // The advice, with offset and length 0, covers the whole file and drops its clean pages from
  // memory. ReadFile then has to fetch them from the filesystem again; otherwise cached pages
  // could match although the blocks below had been damaged.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  close(fd);
  return ReadFile(path);
}

// The reserve is an ext4 image on a tmpfs that is full: ext4 takes the bytes, and the disk below
// fails them only when they are written back, long after write() returned.
TEST(WriteBackFailureTest, FailsTheCopyAndKeepsThePreviousOneByteForByte) {
  const char* scratch = PrivateScratch();
  if (scratch == nullptr) {
    // As root the re-run keeps root's own user namespace, in which loop devices can be set up.
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    const TempFolder folder;
    RerunWithPrivateMounts(folder.Path());
    return;
  }
  const std::string mkfs = MakeExt4Program();
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.ext4 is missing";
  const std::string backing = std::string(scratch) + "/backing";
  const std::string mounted = std::string(scratch) + "/mounted";
  const std::string image = backing + "/reserve.img";
  MakeFolder(backing);
  MakeFolder(mounted);
  ASSERT_EQ(mount("tmpfs", backing.c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
  const MountGuard backingGuard(backing);
  WriteFile(image, "");
  // The image claims 64 MiB on a tmpfs of 8 MiB. It is sparse and takes room only where something
  // is written, so ext4 believes it has plenty of space. The mkfs options below keep formatting
  // from writing or discarding more than it must.
  ASSERT_EQ(truncate(image.c_str(), off_t{64} << 20), 0);
  ASSERT_EQ(RunProgram({mkfs, "-q", "-F", "-E", "nodiscard,lazy_itable_init=1,lazy_journal_init=1",
                        image}),
            0);
  ASSERT_EQ(RunProgram({"mount", "-o", "loop", image, mounted}), 0);
  // Declared after backingGuard and so destroyed before it: the filesystem inside the image is
  // unmounted before the tmpfs that holds the image.
  const MountGuard mountedGuard(mounted);
  const std::string sourceFolder = std::string(scratch) + "/source";
  const std::string reserveFolder = mounted + "/reserve";
  MakeFolder(sourceFolder);
  MakeFolder(reserveFolder);
  const std::string previous = Pattern(100000);
  WriteFile(reserveFolder + "/a.pas", previous);
  // Brings the previous copy down into the image while the tmpfs still has room. Left in memory,
  // its blocks would meet the full disk along with the new ones, and its survival could not be
  // expected.
  ASSERT_EQ(RunProgram({"sync"}), 0);
  WriteFile(sourceFolder + "/a.pas", Pattern(std::size_t{4} << 20));
  WriteFile(sourceFolder + "/b.pas", Pattern(std::size_t{4} << 20));
  FillDisk(backing + "/filler", std::size_t{64} << 10);

  const CopyResult replacing = CopyEntry(sourceFolder, reserveFolder, "a.pas");
  const CopyResult adding = CopyEntry(sourceFolder, reserveFolder, "b.pas");

  EXPECT_FALSE(replacing.copied);
  EXPECT_EQ(replacing.failure, "No space left on device");
  // After a failed write-back ext4 may have turned itself read-only.
  EXPECT_FALSE(adding.copied);
  EXPECT_NE(adding.failure, "");
  EXPECT_TRUE(ReadFromDisk(reserveFolder + "/a.pas") == previous);
  EXPECT_EQ(EntriesOf(reserveFolder), Names{"a.pas"});
}

// Copies wait unseen, and leave nothing in the reserve, until their window is made durable.
TEST_F(CopyTest, CopiesAppearOnlyOnceTheirWindowIsInstalledAndAreHeardInOrder) {
  // 300 entries in a fixed pattern: those with i % 3 == 2 have no source file and go to Pass(),
  // the other 200 are copied. Content is made from the entry's number, so a copy installed under
  // the wrong name would show.
  constexpr std::size_t EntryCount = 300;
  WriteFile(Reserve("e000.pas"), "previous copy");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < EntryCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "e%03zu.pas", i);
    names.push_back(name);
    if (i % 3 != 2) WriteFile(Source(name), Pattern(i));
  }
  const platform::Folder source = platform::Folder::Open(sourceFolder_);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder_);
  std::vector<std::size_t> heard;
  platform::DurableCopies copies(reserve, [&](std::size_t entry, const CopyResult* result) {
    heard.push_back(entry);
    EXPECT_EQ(result == nullptr, entry % 3 == 2) << entry;
    if (result != nullptr) {
      EXPECT_TRUE(result->copied) << entry << ": " << result->failure;
    }
  });

  // Two copies are fewer than fill a window, so after them nothing may have changed: the old
  // "e000.pas" still has its bytes, no new name is listed, and the callback has not been called.
  copies.Copy(0, source, names[0]);
  copies.Copy(1, source, names[1]);
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"e000.pas"});
  EXPECT_EQ(ReadFile(Reserve("e000.pas")), "previous copy");
  EXPECT_TRUE(heard.empty());
  for (std::size_t i = 2; i < EntryCount; ++i) {
    if (i % 3 == 2) {
      copies.Pass(i);
    } else {
      copies.Copy(i, source, names[i]);
    }
  }
  // Installs what is left in the last window. The order checked next runs from 0 to 299 without a
  // gap, so a passed entry must wait its turn behind the copies before it, although it has nothing
  // to install.
  EXPECT_EQ(copies.Finish(), 0);

  std::vector<std::size_t> expected(EntryCount);
  for (std::size_t i = 0; i < EntryCount; ++i) expected[i] = i;
  EXPECT_EQ(heard, expected);
  for (std::size_t i = 0; i < EntryCount; i += 3) {
    EXPECT_TRUE(ReadFile(Reserve(names[i])) == Pattern(i)) << names[i];
  }
  // 300 * 2 / 3 = 200 names, "e000.pas" among them. One more would be a temporary left behind or a
  // file made for a passed entry.
  EXPECT_EQ(EntriesOf(reserveFolder_).size(), EntryCount * 2 / 3);
}

// Serves as user ID and as group ID. Link and target get the same group, so only their owners
// differ between the cases.
constexpr gid_t Nobody = 65534;

struct LinkOwnerCase {
  const char* name;
  uid_t link;
  uid_t target;
  bool followed;
};

class RootFollowingLinkTest : public CopyTest, public testing::WithParamInterface<LinkOwnerCase> {};

// A user who plants a link in the source folder must not get a copy of a file they cannot read.
TEST_P(RootFollowingLinkTest, FollowsOnlyALinkOfTheTargetsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule holds for root only";
  WriteFile(Outside("secret"), "secret bytes");
  ASSERT_EQ(chmod(Outside("secret").c_str(), 0600), 0);
  ASSERT_EQ(chown(Outside("secret").c_str(), GetParam().target, Nobody), 0);
  ASSERT_EQ(symlink(Outside("secret").c_str(), Source("a.pas").c_str()), 0);
  // lchown changes the link itself; chown would follow it and give the target another owner. The
  // cases ask for equal owners, not for rank: root's own link to a user's file is refused as well.
  ASSERT_EQ(lchown(Source("a.pas").c_str(), GetParam().link, Nobody), 0);

  const CopyResult result = Copy("a.pas");

  EXPECT_EQ(result.copied, GetParam().followed) << result.failure;
  if (GetParam().followed) {
    EXPECT_EQ(ReadFile(Reserve("a.pas")), "secret bytes");
  } else {
    EXPECT_EQ(result.failure, "link and the file it names have different owners");
    EXPECT_EQ(EntriesOf(reserveFolder_), Names{});
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, RootFollowingLinkTest,
                         testing::Values(LinkOwnerCase{"UsersLinkToRootsFile", Nobody, 0, false},
                                         LinkOwnerCase{"RootsLinkToUsersFile", 0, Nobody, false},
                                         LinkOwnerCase{"UsersLinkToUsersFile", Nobody, Nobody,
                                                       true},
                                         LinkOwnerCase{"RootsLinkToRootsFile", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Storage faults a disk cannot be made to give on demand come from a preloaded shim.
constexpr char FaultVariable[] = "ZARVOK_FAULT";

// Runs the current test again with the shim preloaded, making the call `fault` fail.
void RerunWithFault(const char* fault) {
  // The environment is changed in this process, inherited by the re-run and then restored.
  // LD_PRELOAD takes effect when a program starts, so this process itself keeps its usual calls.
  // The fault variable also marks the re-run: finding it set, the test does its work instead of
  // starting itself once more.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // Copied into a string because the setenv below may invalidate the pointer getenv gave. The
  // pointer is used afterwards only to tell a variable that was unset from one that was empty.
  const std::string sanitizerBefore = sanitizer != nullptr ? sanitizer : "";
  // The shim is loaded ahead of the sanitizer's run-time, which it must not mind.
  ASSERT_EQ(setenv("ASAN_OPTIONS", (sanitizerBefore + ":verify_asan_link_order=0").c_str(), 1), 0);
  ASSERT_EQ(setenv("LD_PRELOAD", ZARVOK_FAULT_SHIM, 1), 0);
  ASSERT_EQ(setenv(FaultVariable, fault, 1), 0);
  EXPECT_EQ(testing_support::RunProgram(CurrentTestCommand()), 0);
  unsetenv(FaultVariable);
  unsetenv("LD_PRELOAD");
  if (sanitizer != nullptr) {
    setenv("ASAN_OPTIONS", sanitizerBefore.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

// Whether folder's filesystem can clone, so that a copy there writes no bytes of its own.
bool ClonesIn(const std::string& folder) {
  const std::string a = folder + "/clone-a";
  const std::string b = folder + "/clone-b";
  WriteFile(a, "x");
  WriteFile(b, "");
  const int input = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int output = open(b.c_str(), O_WRONLY | O_CLOEXEC);
  // The clone is tried for real on two files in the folder itself, as support depends on the
  // filesystem there. A file that could not be opened counts as no cloning. Both files are removed
  // again, so later lists of the folder do not show them.
  const bool clones = input >= 0 && output >= 0 && ioctl(output, FICLONE, input) == 0;
  close(input);
  close(output);
  unlink(a.c_str());
  unlink(b.c_str());
  return clones;
}

class StorageFaultTest : public CopyTest, public testing::WithParamInterface<const char*> {};

TEST_P(StorageFaultTest, FailsTheCopyAndKeepsThePreviousOne) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault(GetParam());
    return;
  }
  if (std::string_view(GetParam()) == "sync" && ClonesIn(reserveFolder_)) {
    GTEST_SKIP() << "a cloned copy needs no sync";
  }
  WriteFile(Source("a.pas"), Pattern(100000));
  WriteFile(Source("b.pas"), "new file");
  WriteFile(Reserve("a.pas"), "previous copy");
  // Set only now because the shim reads this variable at every call: any earlier and the setup's
  // own writes into the reserve would meet the fault. It is unset again before the results are
  // read for the same reason.
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);

  const CopyResult replacing = Copy("a.pas");
  const CopyResult adding = Copy("b.pas");

  unsetenv("ZARVOK_FAULT_FOLDER");
  for (const CopyResult& result : {replacing, adding}) {
    EXPECT_FALSE(result.copied);
    EXPECT_EQ(result.failure, "Input/output error");
  }
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

// "stat" is a fault the shim knows too, but it is missing here because it must not fail the copy;
// the next test covers it.
INSTANTIATE_TEST_SUITE_P(Calls, StorageFaultTest, testing::Values("close", "sync"),
                         [](const auto& info) { return std::string(info.param); });

// The copy is in place: that it cannot be looked at afterwards makes it no failure.
TEST_F(CopyTest, AnInstalledCopyThatCannotBeStatedIsStillCopied) {
  if (std::getenv(FaultVariable) == nullptr) {
    RerunWithFault("stat");
    return;
  }
  WriteFile(Source("a.pas"), "source bytes");
  WriteFile(Reserve("a.pas"), "previous copy");
  ASSERT_EQ(setenv("ZARVOK_FAULT_FOLDER", reserveFolder_.c_str(), 1), 0);

  const CopyResult result = Copy("a.pas");

  unsetenv("ZARVOK_FAULT_FOLDER");
  EXPECT_TRUE(result.copied) << result.failure;
  // The optional stamp is how the caller learns that the installed copy could not be looked at:
  // `copied` stays true and `copy` is empty. The fault is limited to the reserve folder, so
  // looking at the source works as usual.
  EXPECT_FALSE(result.copy);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "source bytes");
}

}  // namespace
