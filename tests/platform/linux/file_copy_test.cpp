/*
 * Exercises copying a named entry from a source folder into a reserve folder on Linux, using real
 * files, links, FIFOs, sockets, device nodes and kernel files. A test prepares the folders through
 * the fixture's Source and Reserve paths, runs Copy, CopyEntry or a reserving::Copier driven by
 * hand, then checks the CopyResult together with what stands on disk. Failures are told apart by
 * their message text, and a listing of the reserve folder shows that no extra entry was left
 * there. Tests that need a fault run twice: the first run finds the fault variable unset, hands
 * over to RerunWithFault and returns, and the second makes the checks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "copy_fixture.h"
#include "fault_rerun.h"
#include "temp_folder.h"

namespace {

using copy_testing::CopyEntry;
using copy_testing::CopyTest;
using copy_testing::EntriesOf;
using copy_testing::LinkStatus;
using copy_testing::Message;
using copy_testing::Names;
using copy_testing::PrintTo;
using copy_testing::SecondsAgo;
using copy_testing::SetModified;
using platform::FileStamp;
using reserving::CopyResult;
using testing_support::MakeFolder;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Failure texts are compared whole with Message(result.failure), so a change of wording in the
// copier has to be made here too. RefusedSourceTest also derives from this one whether a result
// must be marked skipped.
constexpr char NotRegularFile[] = "not a regular file";
constexpr char SameFile[] = "source and destination are the same file";
constexpr char SourceChanged[] = "source changed while being copied";

// Compared field by field because timespec has no equality operator; a mismatch then shows whether
// the seconds or only the fraction went wrong.
void ExpectSameTime(const timespec& actual, const timespec& expected) {
  EXPECT_EQ(actual.tv_sec, expected.tv_sec);
  EXPECT_EQ(actual.tv_nsec, expected.tv_nsec);
}

// The seconds are widened to 64 bits before the multiplication, so the product does not overflow
// where time_t is narrower. For example 1234567890 s and 123456789 ns give 1234567890123456789,
// which still fits.
std::int64_t Nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// Reads the status afresh, so it holds only while nothing has altered the file since the stamp was
// taken: even a chmod or a new hard link would move the change time. For a copy, the stamp must
// therefore describe the file as it finally stands under its name.
void ExpectStampOf(const FileStamp& stamp, const std::string& path) {
  SCOPED_TRACE(path);
  const struct stat status = LinkStatus(path);
  EXPECT_EQ(stamp.volume, status.st_dev);
  // The inode number has to be found whole in the low half, which leaves nothing for the high one.
  EXPECT_EQ(stamp.fileIdHigh, 0u);
  EXPECT_EQ(stamp.fileIdLow, status.st_ino);
  EXPECT_EQ(stamp.size, status.st_size);
  EXPECT_EQ(stamp.modified, Nanoseconds(status.st_mtim));
  EXPECT_EQ(stamp.changed, Nanoseconds(status.st_ctim));
}

// bind is what creates the entry at path, and closing the descriptor does not remove it, so the
// socket node stays for the copy to meet.
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the memcpy below also copies the terminating null: a path exactly as
  // long as sun_path would need one byte more than there is.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// One source size, with or without an earlier file standing under the same name in the reserve.
struct ContentCase {
  const char* name;
  std::size_t size;
  bool previousCopy;
};

class CopyContentTest : public CopyTest, public testing::WithParamInterface<ContentCase> {};

TEST_P(CopyContentTest, CopiesBytesTimeAndPermissions) {
  const std::string bytes = Pattern(GetParam().size);
  // A fraction that is not a whole number of microseconds: a copy that kept the time only to the
  // microsecond would end in 123456000 and fail.
  const timespec modified{1234567890, 123456789};
  WriteFile(Source("a.pas"), bytes);
  // Set explicitly because the mode a new file gets depends on the umask of whoever runs the test.
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0640), 0);
  // Has to follow the write, which would otherwise move the modification time to the present; the
  // chmod before it affects only the change time.
  SetModified(Source("a.pas"), modified);
  if (GetParam().previousCopy) WriteFile(Reserve("a.pas"), "previous copy");

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << Message(result.failure);
  EXPECT_EQ(Message(result.failure), "");
  // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch in the largest case
  // does not print megabytes of both strings.
  EXPECT_TRUE(ReadFile(Reserve("a.pas")) == bytes);
  const struct stat copy = LinkStatus(Reserve("a.pas"));
  EXPECT_TRUE(S_ISREG(copy.st_mode));
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which is
  // checked separately.
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
  ExpectSameTime(copy.st_mtim, modified);
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
  ExpectStampOf(result.source, Source("a.pas"));
  // Fatal, because the next line dereferences the optional copy stamp.
  ASSERT_TRUE(result.copy);
  ExpectStampOf(*result.copy, Reserve("a.pas"));
}

// 10 MiB and 123 bytes, 10485883 in all. The number is odd, so no power-of-two chunk size above
// one divides it and the last chunk is a partial one.
constexpr std::size_t SeveralChunks = (std::size_t{10} << 20) + 123;

// The sizes sit at the edges: nothing at all, a single byte, one byte more than a 4096-byte page,
// and enough for repeated reads.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CopyContentTest,
    testing::Values(ContentCase{"EmptyNew", 0, false}, ContentCase{"EmptyReplacing", 0, true},
                    ContentCase{"OneByteNew", 1, false},
                    ContentCase{"PageAndMoreReplacing", 4097, true},
                    ContentCase{"SeveralChunksNew", SeveralChunks, false},
                    ContentCase{"SeveralChunksReplacing", SeveralChunks, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The mode given to the source and the mode its copy must end with, both compared under the mask
// 07777.
struct ModeCase {
  mode_t source;
  mode_t copy;
};

// GoogleTest finds this overload by argument type when it describes a parameter. std::oct stays in
// force on a stream, so decimal is restored for whatever is printed next.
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

  ASSERT_TRUE(result.copied) << Message(result.failure);
  EXPECT_EQ(LinkStatus(Reserve("a.pas")).st_mode & 07777, GetParam().copy);
}

// The nine permission bits pass unchanged and the three bits above them are dropped: 04755 becomes
// 0755 and 06711 becomes 0711, while 0440 must not gain a write bit.
INSTANTIATE_TEST_SUITE_P(Modes, CopyModeTest,
                         testing::Values(ModeCase{0644, 0644}, ModeCase{0600, 0600},
                                         ModeCase{0440, 0440}, ModeCase{0755, 0755},
                                         ModeCase{04755, 0755}, ModeCase{02750, 0750},
                                         ModeCase{06711, 0711}, ModeCase{01777, 0777}),
                         [](const auto& info) {
                           // "Source", four octal digits and the null take 11 of the 16 bytes.
                           // Padding to four digits turns 0644 into Source0644 and 04755 into
                           // Source4755, so the names differ as long as the source modes do.
                           char name[16];
                           std::snprintf(name, sizeof name, "Source%04o",
                                         static_cast<unsigned>(info.param.source));
                           return std::string(name);
                         });

// Copies carry the source's permissions, so the second pass meets a read-only copy.
TEST_F(CopyTest, ReadOnlySourceIsReservedAgainOverItsReadOnlyCopy) {
  WriteFile(Source("a.pas"), "first version");
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0444), 0);
  // Leaves a copy with mode 0444 in the reserve, which an ordinary user could not open for
  // writing; the second pass has to succeed without doing so.
  ASSERT_TRUE(Copy("a.pas").copied);
  // An ordinary user needs the write bit back to put new bytes in the source; it is taken away
  // again before the second copy.
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0644), 0);
  WriteFile(Source("a.pas"), "second version");
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0444), 0);

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << Message(result.failure);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "second version");
  EXPECT_EQ(LinkStatus(Reserve("a.pas")).st_mode & 07777, 0444u);
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

// Group permissions are only meaningful for the source's own group.
TEST_F(CopyTest, CopyKeepsTheGroupItsGroupPermissionsAreFor) {
  constexpr gid_t OtherGroup = 65534;
  // Other users may give a file only to groups they belong to, so the chown below would fail for
  // them.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the source a group of its choice";
  WriteFile(Source("a.pas"), "group bytes");
  // A user id of -1 leaves the owner as it is and changes the group alone.
  ASSERT_EQ(chown(Source("a.pas").c_str(), static_cast<uid_t>(-1), OtherGroup), 0);
  // The group may read and others may not, so the same mode under another group would open the
  // bytes to the wrong people and close them to the right ones.
  ASSERT_EQ(chmod(Source("a.pas").c_str(), 0640), 0);

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << Message(result.failure);
  EXPECT_EQ(LinkStatus(Reserve("a.pas")).st_gid, OtherGroup);
  EXPECT_EQ(LinkStatus(Reserve("a.pas")).st_mode & 07777, 0640u);
}

// A pass learns the group a new copy gets from its first copy; a later source of another group
// still gets its own, and the first keeps the one it was made with.
TEST_F(CopyTest, EachCopyOfAPassKeepsItsSourcesGroup) {
  constexpr gid_t OtherGroup = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the source a group of its choice";
  WriteFile(Source("ours.pas"), "our group");
  WriteFile(Source("other.pas"), "another group");
  ASSERT_EQ(chown(Source("other.pas").c_str(), static_cast<uid_t>(-1), OtherGroup), 0);
  // Taken from the file rather than from the process, since a folder with the set-group-ID bit
  // gives new files its own group.
  const gid_t ours = LinkStatus(Source("ours.pas")).st_gid;
  // If both sources had the same group, the checks at the end could not tell a kept group from one
  // carried over from the first copy.
  ASSERT_NE(ours, OtherGroup);
  // Opened before the copier is constructed and therefore destroyed after it, so the folders
  // outlast the pass that uses them.
  const platform::Folder source = platform::Folder::Open(sourceFolder_);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder_);
  reserving::Copier copies(reserve, [&](std::size_t, const CopyResult* result) {
    EXPECT_TRUE(result->copied) << Message(result->failure);
  });

  // The order matters: the source with the usual group goes first, so that what the pass learns
  // from it would be wrong for the second.
  copies.Copy(0, source, "ours.pas");
  copies.Copy(1, source, "other.pas");
  EXPECT_EQ(Message(copies.Finish()), "");

  EXPECT_EQ(LinkStatus(Reserve("ours.pas")).st_gid, ours);
  EXPECT_EQ(LinkStatus(Reserve("other.pas")).st_gid, OtherGroup);
}

// The states of one name at two moments. Neither flag set would be an ordinary new copy, so that
// combination is not among the cases.
struct NameChangeCase {
  const char* name;
  bool standsWhenRead;    // something stands under the name when the pass reads the reserve
  bool standsWhenCopied;  // and when the copy is made
};

class NameChangedSinceReadTest : public CopyTest,
                                 public testing::WithParamInterface<NameChangeCase> {};

// The pass reads the reserve's names once, at its first copy; a name taken or freed after that
// is found by the install, which still puts the copy in place and leaves nothing else behind.
TEST_P(NameChangedSinceReadTest, CopyStillTakesThePlace) {
  const NameChangeCase& row = GetParam();
  // This source exists only to be copied first, which makes the pass read the reserve's names
  // before "a.pas" is changed there.
  WriteFile(Source("first.pas"), "first");
  WriteFile(Source("a.pas"), "source bytes");
  if (row.standsWhenRead) WriteFile(Reserve("a.pas"), "previous copy");
  const platform::Folder source = platform::Folder::Open(sourceFolder_);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder_);
  std::vector<CopyResult> reported;
  // The callback stores a copy of each result, so the vector stays usable after the pointer it was
  // given is gone.
  reserving::Copier copies(
      reserve, [&](std::size_t, const CopyResult* result) { reported.push_back(*result); });

  copies.Copy(0, source, "first.pas");
  // Done between the two copies, after the names were read. In TakenSince the name was free and is
  // now taken, in FreedSince it was taken and is now free, and in ReplacedSince it holds a
  // different text from the one that stood there.
  if (row.standsWhenCopied) {
    WriteFile(Reserve("a.pas"), "came meanwhile");
  } else {
    std::filesystem::remove(Reserve("a.pas"));
  }
  copies.Copy(1, source, "a.pas");
  EXPECT_EQ(Message(copies.Finish()), "");

  // Fatal, because the second result is indexed below.
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_TRUE(reported[1].copied) << Message(reported[1].failure);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "source bytes");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(EntriesOf(reserveFolder_), (Names{"a.pas", "first.pas"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, NameChangedSinceReadTest,
                         testing::Values(NameChangeCase{"TakenSince", false, true},
                                         NameChangeCase{"FreedSince", true, false},
                                         NameChangeCase{"ReplacedSince", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One kind of entry that may already stand at the destination, with the function that creates it.
struct StandingCase {
  const char* name;
  // Puts something at destination, given the folder outside that holds "target.txt".
  std::function<void(const std::string& destination, const std::string& outside)> put;
};

class CopyOverTest : public CopyTest, public testing::WithParamInterface<StandingCase> {};

// Opening the destination and writing to it would follow a symbolic link, or change the inode a
// hard link shares, and so alter files outside the reserve. The checks therefore look at both
// sides: a regular file with the source's bytes here, and the outside folder as it was.
TEST_P(CopyOverTest, WhateverStandsAtDestinationIsReplacedNotWrittenThrough) {
  WriteFile(Source("a.pas"), "source bytes");
  GetParam().put(Reserve("a.pas"), outsideFolder_);

  const CopyResult result = Copy("a.pas");

  ASSERT_TRUE(result.copied) << Message(result.failure);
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
                       // Opening this name with creation allowed would make "missing" appear in
                       // the outside folder, which is why a link that leads nowhere is a case too.
                       ASSERT_EQ(symlink((outside + "/missing").c_str(), destination.c_str()), 0);
                     }},
        StandingCase{"HardLinkToFileOutside",
                     [](const std::string& destination, const std::string& outside) {
                       // A hard link looks like any regular file, so checking for links would not
                       // reveal it; truncating it in place would empty "target.txt" as well.
                       ASSERT_EQ(link((outside + "/target.txt").c_str(), destination.c_str()), 0);
                     }},
        StandingCase{"ReadOnlyCopy",
                     [](const std::string& destination, const std::string&) {
                       WriteFile(destination, "previous copy");
                       // Without write permission on the old file, an ordinary user can only
                       // replace it, not overwrite it.
                       ASSERT_EQ(chmod(destination.c_str(), 0400), 0);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Replacing whatever stands at the destination stops at folders: the copy fails with the system's
// own message. The file inside shows that the folder was neither emptied nor exchanged, and the
// reserve listing that the failed attempt left nothing beside it.
TEST_F(CopyTest, FolderAtDestinationIsLeftAsItWas) {
  WriteFile(Source("a.pas"), "source bytes");
  MakeFolder(Reserve("a.pas"));
  WriteFile(Reserve("a.pas") + "/inner", "inner bytes");

  const CopyResult result = Copy("a.pas");

  EXPECT_FALSE(result.copied);
  EXPECT_EQ(Message(result.failure), "Is a directory");
  EXPECT_EQ(EntriesOf(Reserve("a.pas")), Names{"inner"});
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

// A way for the source and destination paths to lead to one file. The function may create links
// first, so it has to run before the state of the folders is recorded.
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
  timespec changed;
};

// The access time is left out on purpose: the test reads the source before taking its second look,
// and that reading alone may move it.
Look LookOf(const std::string& path) {
  const struct stat status = LinkStatus(path);
  return {status.st_ino, status.st_mode, status.st_mtim, status.st_ctim};
}

// The change time is the strictest of these: writing, chmod and adding a hard link each update it,
// and it cannot simply be set back the way a modification time can.
void ExpectSameLook(const Look& actual, const Look& expected) {
  EXPECT_EQ(actual.inode, expected.inode);
  EXPECT_EQ(actual.mode, expected.mode);
  ExpectSameTime(actual.modified, expected.modified);
  ExpectSameTime(actual.changed, expected.changed);
}

TEST_P(SameFileTest, IsFailedCopyThatTouchesNothing) {
  WriteFile(Source("a.pas"), "source bytes");
  // An hour in the past, so that an accidental rewrite, which would bring the time to the present,
  // stands out.
  SetModified(Source("a.pas"), SecondsAgo(3600));
  // Runs before the looks below are taken, because making a hard link to the source already
  // changes its change time, and new links add entries to the folders.
  const auto [source, destination] = GetParam().paths(sourceFolder_, reserveFolder_, root_.Path());
  const Look sourceBefore = LookOf(Source("a.pas"));
  const Look destinationBefore = LookOf(destination);
  const Names sourceEntries = EntriesOf(sourceFolder_);
  const Names reserveEntries = EntriesOf(reserveFolder_);

  const std::filesystem::path sourcePath(source);
  const std::filesystem::path destinationPath(destination);
  // CopyEntry takes a single name for both folders, so a case whose two paths ended differently
  // could not be expressed.
  ASSERT_EQ(sourcePath.filename(), destinationPath.filename());
  const CopyResult result =
      CopyEntry(sourcePath.parent_path(), destinationPath.parent_path(), sourcePath.filename());

  EXPECT_FALSE(result.copied);
  EXPECT_EQ(Message(result.failure), SameFile);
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
                       // EXPECT rather than ASSERT, since a fatal assertion needs a function
                       // returning void and this one returns the paths.
                       EXPECT_EQ(symlink(source.c_str(), (root + "/link").c_str()), 0);
                       return std::pair{source + "/a.pas", root + "/link/a.pas"};
                     }},
        SameFileCase{"SourceIsLinkInReserveFolder",
                     [](const std::string& source, const std::string&, const std::string&) {
                       // The link is relative and resolves within its own folder, which serves as
                       // source and reserve at once. Installing a copy here would put a regular
                       // file in place of the link.
                       EXPECT_EQ(symlink("a.pas", (source + "/l.pas").c_str()), 0);
                       return std::pair{source + "/l.pas", source + "/l.pas"};
                     }},
        SameFileCase{"DestinationIsLinkToSource",
                     [](const std::string& source, const std::string& reserve, const std::string&) {
                       // CopyOverTest has a link at the destination replaced; here the link leads
                       // to the source itself, and the copy must be refused instead.
                       EXPECT_EQ(symlink((source + "/a.pas").c_str(), (reserve + "/a.pas").c_str()),
                                 0);
                       return std::pair{source + "/a.pas", reserve + "/a.pas"};
                     }},
        SameFileCase{"DestinationIsHardLinkOfSource",
                     [](const std::string& source, const std::string& reserve, const std::string&) {
                       // Both names share one inode, so comparing paths, even resolved ones, would
                       // not show that they are the same file.
                       EXPECT_EQ(link((source + "/a.pas").c_str(), (reserve + "/a.pas").c_str()),
                                 0);
                       return std::pair{source + "/a.pas", reserve + "/a.pas"};
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A source entry that cannot be copied and the exact message expected for it. For Missing, the
// function makes nothing.
struct RefusedCase {
  const char* name;
  std::function<void(const std::string& path)> put;  // makes the source entry
  const char* failure;
};

class RefusedSourceTest : public CopyTest, public testing::WithParamInterface<RefusedCase> {};

// Over a previous copy and where there is none; a FIFO must not block (the test would hang).
TEST_P(RefusedSourceTest, LeavesPreviousCopyOrNothing) {
  GetParam().put(Source("a.pas"));
  GetParam().put(Source("b.pas"));
  WriteFile(Reserve("a.pas"), "previous copy");

  for (const char* name : {"a.pas", "b.pas"}) {
    const CopyResult result = Copy(name);
    EXPECT_FALSE(result.copied) << name;
    EXPECT_EQ(Message(result.failure), GetParam().failure) << name;
    // A refusal because of the entry's kind counts as skipped, while a missing source or dangling
    // link is a failure without that mark. The string_view makes this a comparison of characters
    // instead of pointers.
    EXPECT_EQ(result.skipped, GetParam().failure == std::string_view(NotRegularFile)) << name;
  }
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

// A dangling link reports the same message as a missing name because the link is followed. The
// device is reached through a link, since linking to an existing node needs no privilege and
// creating one does.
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

struct UnopenedCase {
  const char* name;
  // Makes the node the source entry leads to in folder, for the test to watch: false when this
  // user may not make it.
  std::function<bool(const std::string& node)> make;
  // When set, the node lies outside and the source entry is a symbolic link to it, so judging the
  // link alone would not be enough.
  bool throughLink;
};

class UnopenedSourceTest : public CopyTest, public testing::WithParamInterface<UnopenedCase> {};

// Opening a device may act on it (a watchdog armed, a terminal allocated) and opening a FIFO may
// wait for a writer: a source entry that is not a regular file is judged and refused without ever
// being opened, as the kernel's report of every open of the node shows.
TEST_P(UnopenedSourceTest, IsRefusedWithoutBeingOpened) {
  // The watch and the trial open below use the node's own path, so they concern the same inode
  // whether or not a link leads to it.
  const std::string node = GetParam().throughLink ? Outside("node") : Source("a.pas");
  if (!GetParam().make(node)) GTEST_SKIP() << "this user may not make device nodes";
  if (GetParam().throughLink) {
    ASSERT_EQ(symlink(node.c_str(), Source("a.pas").c_str()), 0);
  }
  // Non-blocking, so that reading an empty queue fails with EAGAIN at once; otherwise a passing
  // test would wait forever for an event.
  const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  ASSERT_GE(inotify_add_watch(opens, node.c_str(), IN_OPEN), 0);
  char events[4096];
  // O_PATH gives a handle to the node without opening it. This trial finds out whether the running
  // kernel still reports that as an open; if so, an event after the copy would prove nothing and
  // the test is skipped.
  const int located = open(node.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(located, 0);
  close(located);
  if (read(opens, events, sizeof events) > 0) {
    close(opens);
    GTEST_SKIP() << "this kernel reports a handle that opens nothing as an open";
  }
  WriteFile(Reserve("a.pas"), "previous copy");

  const CopyResult result = Copy("a.pas");

  EXPECT_TRUE(result.skipped);
  EXPECT_EQ(Message(result.failure), NotRegularFile);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  // The trial left the queue empty, so any event found now came from the copy. An error alone
  // could have other causes; EAGAIN is what says that nothing was queued, and errno is checked
  // before close can alter it.
  EXPECT_EQ(read(opens, events, sizeof events), -1) << "the node was opened";
  EXPECT_EQ(errno, EAGAIN);
  close(opens);
}

// Returns false on failure, which makes the test skip instead of fail.
bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }

// A node of the device the name tells, as mknod makes it.
std::function<bool(const std::string&)> Device(unsigned major, unsigned minor) {
  // Captures by value, because the returned function is called long after the parameters are gone.
  return [=](const std::string& path) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
  };
}

INSTANTIATE_TEST_SUITE_P(Nodes, UnopenedSourceTest,
                         testing::Values(UnopenedCase{"Fifo", MakeFifo, false},
                                         UnopenedCase{"LinkToFifo", MakeFifo, true},
                                         UnopenedCase{"TerminalMaster", Device(5, 2), false},
                                         UnopenedCase{"LinkToTerminalMaster", Device(5, 2), true},
                                         UnopenedCase{"LinkToKernelLog", Device(1, 11), true}),
                         [](const auto& info) { return std::string(info.param.name); });

class SizelessSourceTest : public CopyTest, public testing::WithParamInterface<const char*> {};

// Files of /proc say they hold 0 bytes: an empty copy of one reported copied would lose it all.
TEST_P(SizelessSourceTest, IsCopiedToItsEnd) {
  const std::string kernel = "/proc/sys/kernel";
  const std::string bytes = ReadFile(kernel + "/" + GetParam());
  // Together with the next check, this makes sure the file really has contents while stating a
  // size of 0; otherwise the test would not reach the behavior it is for.
  ASSERT_NE(bytes, "");
  ASSERT_EQ(LinkStatus(kernel + "/" + GetParam()).st_size, 0);
  WriteFile(Reserve(GetParam()), "previous copy");

  // The source lies outside the fixture's source folder, so both folders are given explicitly.
  const CopyResult result = CopyEntry(kernel, reserveFolder_, GetParam());

  EXPECT_TRUE(result.copied) << Message(result.failure);
  EXPECT_EQ(ReadFile(Reserve(GetParam())), bytes);
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(KernelSettings, SizelessSourceTest,
                         testing::Values("ostype", "osrelease", "version", "pid_max"),
                         [](const auto& info) { return std::string(info.param); });

struct SysfsCase {
  const char* name;
  const char* path;
};

class SysfsSourceTest : public CopyTest, public testing::WithParamInterface<SysfsCase> {};

// Files of sysfs say they hold a page, the most they could, and hold less: they are copied to
// their end, not failed as changed while copied.
TEST_P(SysfsSourceTest, IsCopiedToItsEnd) {
  const std::filesystem::path path = GetParam().path;
  // The keyword struct is needed because stat also names the function called on the next line.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || access(path.c_str(), R_OK) != 0) {
    GTEST_SKIP() << path << " cannot be read on this machine";
  }
  const std::string bytes = ReadFile(path);
  // Only a stated size larger than the contents tests anything: 4096 stated with 4 bytes read goes
  // on, while 4 stated with 4 read is skipped. The cast keeps the comparison signed, as off_t is.
  if (status.st_size <= static_cast<off_t>(bytes.size())) {
    GTEST_SKIP() << path << " tells its true size on this machine";
  }
  const std::string name = path.filename();
  WriteFile(Reserve(name), "previous copy");

  const CopyResult result = CopyEntry(path.parent_path(), reserveFolder_, name);

  EXPECT_TRUE(result.copied) << Message(result.failure);
  EXPECT_EQ(ReadFile(Reserve(name)), bytes);
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{name});
}

// Which of these files exist and may be read depends on the kernel's configuration and the user,
// so each case can be skipped on its own.
INSTANTIATE_TEST_SUITE_P(Attributes, SysfsSourceTest,
                         testing::Values(SysfsCase{"HugePages",
                                                   "/sys/kernel/mm/transparent_hugepage/enabled"},
                                         SysfsCase{"CpusOnline", "/sys/devices/system/cpu/online"},
                                         SysfsCase{"Profiling", "/sys/kernel/profiling"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cut to half its size once its copy has begun: on an ordinary filesystem a file that ends before
// its size has changed.
TEST_F(CopyTest, SourceShrinkingWhileCopiedIsNotInstalled) {
  // In the first run the variable is unset: the test starts again with the fault and returns,
  // leaving the checks below to that rerun.
  if (std::getenv(testing_support::FaultVariable) == nullptr) {
    testing_support::RerunWithFault("shrink-source");
    return;
  }
  constexpr std::size_t Size = std::size_t{1} << 20;
  WriteFile(Source("a.pas"), Pattern(Size));
  WriteFile(Reserve("a.pas"), "previous copy");
  // Gives the fault the path of the file to act on.
  ASSERT_EQ(setenv("ZARVOK_FAULT_SOURCE", Source("a.pas").c_str(), 1), 0);

  const CopyResult result = Copy("a.pas");

  // Still 1048576 bytes means the cut did not happen. A copy that shares blocks reads no data, so
  // there was no moment for the file to shrink and the failure expected below would not come.
  if (std::filesystem::file_size(Source("a.pas")) == Size) {
    GTEST_SKIP() << "the copy shares the source's blocks: nothing was read";
  }
  EXPECT_FALSE(result.copied);
  EXPECT_EQ(Message(result.failure), SourceChanged);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

// A writer appends to the source all the while; copies are tried until one sees a change, which
// the steady appending makes the first one almost always.
TEST_F(CopyTest, SourceChangingWhileCopiedIsNotInstalled) {
  // Large enough that copying takes a while, which gives the appends time to fall inside it.
  WriteFile(Source("a.pas"), Pattern(std::size_t{8} << 20));
  WriteFile(Reserve("a.pas"), "previous copy");
  // Shared by the two threads: the test sets stop to end the writer, and the writer counts its
  // successful appends so the test knows when it has started.
  std::atomic<bool> stop{false};
  std::atomic<long> appends{0};
  std::thread writer([&] {
    const int fd = open(Source("a.pas").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    while (fd >= 0 && !stop) {
      if (write(fd, "x", 1) == 1) ++appends;
    }
    if (fd >= 0) close(fd);
  });
  // Copying starts only once an append has succeeded; otherwise early attempts could run against a
  // source nobody is changing. The deadline keeps a writer that cannot open or write the file from
  // hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (appends == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  if (appends == 0) {
    stop = true;
    // Joined before FAIL, which returns from the test: destroying a thread that is still joinable
    // ends the whole process.
    writer.join();
    FAIL() << "the writer did not get to write within 30 s";
  }

  // Starts with an empty failure, which lets the loop begin. It goes on while attempts succeed, at
  // most 200 times, and stops with the first failing result still held for the checks.
  CopyResult result;
  for (int attempt = 0; attempt < 200 && Message(result.failure).empty(); ++attempt) {
    result = Copy("a.pas");
    // A successful attempt has replaced the reserve's file, so the old text is put back; the final
    // check then tells whether the failing attempt left it alone.
    if (result.copied) WriteFile(Reserve("a.pas"), "previous copy");
  }
  stop = true;
  // The writer uses this function's local variables by reference, so it must have ended before
  // they go; joining here also means the source is quiet during the checks.
  writer.join();

  EXPECT_FALSE(result.copied);
  EXPECT_EQ(Message(result.failure), SourceChanged);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

// Rewritten in place while copied, its size and modification time put back: only its change time
// tells, and a copy of the old bytes under the new time would pass for an identical one.
TEST_F(CopyTest, SourceRewrittenInPlaceWithItsSizeAndTimeKeptIsNotInstalled) {
  // As in the shrinking test, the first run only starts the rerun that carries the fault.
  if (std::getenv(testing_support::FaultVariable) == nullptr) {
    testing_support::RerunWithFault("rewrite-source");
    return;
  }
  WriteFile(Source("a.pas"), "source bytes");
  WriteFile(Reserve("a.pas"), "previous copy");
  // So that the rewrite falls on a later tick of the filesystem's clock than the writing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // This fault is given the reserve folder as well as the source's path; both are set after the
  // files are written, just before the copy.
  ASSERT_EQ(setenv(testing_support::FaultFolderVariable, reserveFolder_.c_str(), 1), 0);
  ASSERT_EQ(setenv("ZARVOK_FAULT_SOURCE", Source("a.pas").c_str(), 1), 0);

  const CopyResult result = Copy("a.pas");

  // Cleared as soon as the copy is over, before the checks look into the reserve folder.
  unsetenv(testing_support::FaultFolderVariable);
  // Makes sure the fault really struck. With the source unchanged, the result would say nothing
  // about whether a rewrite is noticed.
  ASSERT_NE(ReadFile(Source("a.pas")), "source bytes") << "the source was not rewritten";
  EXPECT_FALSE(result.copied);
  EXPECT_EQ(Message(result.failure), SourceChanged);
  EXPECT_EQ(ReadFile(Reserve("a.pas")), "previous copy");
  EXPECT_EQ(EntriesOf(reserveFolder_), Names{"a.pas"});
}

}  // namespace
