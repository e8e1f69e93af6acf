#include "platform/linux/file_content.h"

#include <endian.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/reserving/copier.h"
#include "platform/folder.h"
#include "platform/linux/file_descriptor.h"
#include "private_mounts.h"
#include "rerun.h"
#include "temp_folder.h"

namespace {

using platform::CopyAccess;
using platform::CopyContent;
using platform::FileDescriptor;
using testing_support::MakeFolder;
using testing_support::Pattern;
using testing_support::RerunAsOrdinaryUser;
using testing_support::RunProgram;
using testing_support::ScratchInPrivateMounts;
using testing_support::TempFolder;
using testing_support::WriteFile;

constexpr off_t MiB = off_t{1} << 20;

// Cases of the tables show as their names in the test output.
template <typename Case>
requires requires(const Case& testCase) { std::string_view(testCase.name); }
void PrintTo(const Case& testCase, std::ostream* out) { *out << testCase.name; }

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
  return status;
}

// The source as the copy step meets it, and a new empty copy beside it, as the copy step makes
// it: created with owner-only access, so that a folder's default ACL is inherited as it is there.
struct OpenPair {
  OpenPair(const std::string& source, const std::string& copy)
      : input(open(source.c_str(), O_RDONLY | O_CLOEXEC)),
        output(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {
    EXPECT_TRUE(input.IsOpen()) << source << ": " << std::strerror(errno);
    EXPECT_TRUE(output.IsOpen()) << copy << ": " << std::strerror(errno);
    EXPECT_EQ(fstat(input.Get(), &status), 0);
  }

  FileDescriptor input;
  FileDescriptor output;
  struct stat status {};
};

// A filesystem that needs no device, at path, in the test's own mount namespace.
void Mount(const char* type, const std::string& path) {
  MakeFolder(path);
  ASSERT_EQ(mount(type, path.c_str(), type, 0, nullptr), 0)
      << type << " at " << path << ": " << std::strerror(errno);
}

// ---- Bytes and holes ----

struct DataRun {
  off_t offset;
  std::size_t length;
};

struct Layout {
  const char* name;
  off_t size;
  std::vector<DataRun> data;  // everything else is a hole
};

const Layout Layouts[] = {
    // Several times the read-write buffer and not a multiple of it, without holes.
    {"SeveralChunks", 3 * MiB + 4321, {{0, 3 * MiB + 4321}}},
    {"DataAtStartMiddleAndEnd",
     64 * MiB,
     {{0, 4096}, {32 * MiB + 1000, 5000}, {64 * MiB - 3000, 3000}}},
    {"HolesAtBothEnds", 64 * MiB, {{16 * MiB, 8192}}},
    {"OnlyAHole", 64 * MiB, {}},
};

// The sparse layouts hold a few KiB of data in 64 MiB; their copies may take this much room.
constexpr off_t SmallAllocation = MiB;

struct Place {
  const char* name;
  bool sourceOnTmpfs;
  bool copyOnTmpfs;
};

// Within one filesystem the kernel copies; across two, the bytes go through a buffer.
const Place Places[] = {
    {"DiskToDisk", false, false},
    {"TmpfsToTmpfs", true, true},
    {"TmpfsToDisk", true, false},
    {"DiskToTmpfs", false, true},
};

void MakeFile(const std::string& path, const Layout& layout) {
  const FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.IsOpen()) << path << ": " << std::strerror(errno);
  for (const DataRun& run : layout.data) {
    const std::string bytes = Pattern(run.length);
    ASSERT_EQ(pwrite(file.Get(), bytes.data(), bytes.size(), run.offset),
              static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(ftruncate(file.Get(), layout.size), 0);
}

// Compares by chunks, so that 64 MiB files take no 64 MiB of memory each.
void ExpectSameBytes(const std::string& expectedPath, const std::string& actualPath) {
  const FileDescriptor expected(open(expectedPath.c_str(), O_RDONLY | O_CLOEXEC));
  const FileDescriptor actual(open(actualPath.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(expected.IsOpen() && actual.IsOpen());
  std::string expectedChunk(MiB, '\0');
  std::string actualChunk(MiB, '\0');
  for (off_t offset = 0;; offset += MiB) {
    const ssize_t expectedCount = pread(expected.Get(), expectedChunk.data(), MiB, offset);
    const ssize_t actualCount = pread(actual.Get(), actualChunk.data(), MiB, offset);
    ASSERT_EQ(actualCount, expectedCount) << "at offset " << offset;
    if (expectedCount <= 0) return;
    ASSERT_TRUE(std::memcmp(expectedChunk.data(), actualChunk.data(), expectedCount) == 0)
        << "the bytes differ in the MiB at offset " << offset;
  }
}

class ContentTest : public testing::TestWithParam<std::tuple<Layout, Place>> {};

TEST_P(ContentTest, CopyHasTheSourcesBytesSizeAndHoles) {
  const auto& [layout, place] = GetParam();
  const char* scratch = ScratchInPrivateMounts();
  if (scratch == nullptr) return;
  const std::string disk = std::string(scratch) + "/disk";
  const std::string tmpfs = std::string(scratch) + "/tmpfs";
  MakeFolder(disk);
  Mount("tmpfs", tmpfs);
  const std::string source = (place.sourceOnTmpfs ? tmpfs : disk) + "/source";
  const std::string copy = (place.copyOnTmpfs ? tmpfs : disk) + "/copy";
  MakeFile(source, layout);

  {
    const OpenPair files(source, copy);
    ASSERT_NO_THROW(CopyContent(files.input.Get(), files.output.Get(), files.status));
  }

  EXPECT_EQ(StatusOf(copy).st_size, layout.size);
  ExpectSameBytes(source, copy);
  if (StatusOf(source).st_blocks * 512 <= SmallAllocation) {
    EXPECT_LE(StatusOf(copy).st_blocks * 512, SmallAllocation) << "holes were filled";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ContentTest,
                         testing::Combine(testing::ValuesIn(Layouts), testing::ValuesIn(Places)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ---- Permissions and ACLs ----

constexpr char AccessAcl[] = "system.posix_acl_access";

// A file's access ACL as getfacl writes it, entries separated by spaces; empty when it has none.
std::string AclText(const std::string& path) {
  std::string raw(64 << 10, '\0');
  const ssize_t size = getxattr(path.c_str(), AccessAcl, raw.data(), raw.size());
  if (size < 0) {
    EXPECT_TRUE(errno == ENODATA || errno == EOPNOTSUPP) << path << ": " << std::strerror(errno);
    return "";
  }
  std::string text;
  posix_acl_xattr_entry entry{};
  for (std::size_t at = sizeof(posix_acl_xattr_header); at + sizeof entry <= std::size_t(size);
       at += sizeof entry) {
    std::memcpy(&entry, raw.data() + at, sizeof entry);
    const unsigned tag = le16toh(entry.e_tag);
    const unsigned permissions = le16toh(entry.e_perm);
    text += text.empty() ? "" : " ";
    text += tag & (ACL_USER_OBJ | ACL_USER)     ? "user:"
            : tag & (ACL_GROUP_OBJ | ACL_GROUP) ? "group:"
            : tag == ACL_MASK                   ? "mask:"
                                                : "other:";
    const bool named = tag == ACL_USER || tag == ACL_GROUP;
    text += named ? std::to_string(le32toh(entry.e_id)) + ":" : ":";
    text += permissions & ACL_READ ? 'r' : '-';
    text += permissions & ACL_WRITE ? 'w' : '-';
    text += permissions & ACL_EXECUTE ? 'x' : '-';
  }
  return text;
}

// Gives path an ACL in setfacl's words; false where its filesystem keeps no ACLs.
bool SetAcl(const std::string& path, const std::string& acl, bool asDefault = false) {
  std::vector<std::string> command{"setfacl", "--set", acl, path};
  if (asDefault) command.insert(command.begin() + 1, "-d");
  const int status = RunProgram(command);
  EXPECT_NE(status, -1) << "setfacl cannot be run (package acl)";
  return status == 0;
}

// The owning group has no access and a named group has: the mask, r--, is the mode's group
// bits, which must not become the copy's owning group's access. A named user without access
// shows that the entries are taken over as they are.
constexpr char NamedGroupAcl[] = "u::rw-,u:65534:---,g::---,g:4:r--,m::r--,o::---";
constexpr char NamedGroupAclText[] =
    "user::rw- user:65534:--- group::--- group:4:r-- mask::r-- other::---";

struct AccessCase {
  const char* name;
  mode_t sourceMode;
  const char* sourceAcl;          // nullptr: none
  bool copyOnRamfs;               // a filesystem that keeps no ACLs
  const char* copyFolderDefault;  // a default ACL of the copy's folder, or nullptr
  const char* copyAcl;            // expected, as AclText gives it
  mode_t copyMode;                // expected
};

class AccessTest : public testing::TestWithParam<AccessCase> {};

TEST_P(AccessTest, CopyIsOpenToNobodyTheSourceIsClosedTo) {
  const AccessCase& row = GetParam();
  const char* scratch = ScratchInPrivateMounts();
  if (scratch == nullptr) return;
  const std::string source = std::string(scratch) + "/source";
  const std::string copyFolder = std::string(scratch) + "/copies";
  if (row.copyOnRamfs) {
    Mount("ramfs", copyFolder);
  } else {
    MakeFolder(copyFolder);
  }
  WriteFile(source, "source bytes");
  ASSERT_EQ(chmod(source.c_str(), row.sourceMode), 0);
  if (row.sourceAcl != nullptr && !SetAcl(source, row.sourceAcl)) {
    GTEST_SKIP() << "this filesystem keeps no ACLs";
  }
  if (row.copyFolderDefault != nullptr && !SetAcl(copyFolder, row.copyFolderDefault, true)) {
    GTEST_SKIP() << "this filesystem keeps no ACLs";
  }

  {
    const OpenPair files(source, copyFolder + "/copy");
    ASSERT_NO_THROW(CopyAccess(files.input.Get(), files.output.Get(), files.status));
  }

  EXPECT_EQ(AclText(copyFolder + "/copy"), row.copyAcl);
  EXPECT_EQ(StatusOf(copyFolder + "/copy").st_mode & 07777, row.copyMode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessTest,
    testing::Values(AccessCase{"AclGoesWithTheCopy", 0640, NamedGroupAcl, false, nullptr,
                               NamedGroupAclText, 0640},
                    AccessCase{"AclTheCopyCannotKeepLeavesItToItsOwner", 0640, NamedGroupAcl, true,
                               nullptr, "", 0600},
                    AccessCase{"SourceWithoutAclDropsTheAclOfTheCopysFolder", 0640, nullptr, false,
                               "u::rwx,u:65534:rwx,g::---,g:4:rwx,m::rwx,o::---", "", 0640},
                    AccessCase{"SourceWithoutAclOnFilesystemWithoutAcls", 0644, nullptr, true,
                               nullptr, "", 0644}),
    [](const auto& info) { return std::string(info.param.name); });

// A pass asks the reserve folder once for a default ACL, and a copy made there without one of
// its own is not left with the ACL the folder gives new files.
TEST(ReserveAclTest, CopyOfAPassDropsTheAclOfTheReserveFolder) {
  const TempFolder root;
  MakeFolder(root / "source");
  MakeFolder(root / "reserve");
  WriteFile(root / "source/a.pas", "source bytes");
  ASSERT_EQ(chmod((root / "source/a.pas").c_str(), 0640), 0);
  if (!SetAcl(root / "reserve", "u::rwx,u:65534:rwx,g::---,g:4:rwx,m::rwx,o::---", true)) {
    GTEST_SKIP() << "this filesystem keeps no ACLs";
  }
  const platform::Folder source = platform::Folder::Open(root / "source");
  const platform::Folder reserve = platform::Folder::Open(root / "reserve");
  reserving::Copier copies(reserve, [](std::size_t, const reserving::CopyResult* result) {
    EXPECT_TRUE(result->copied);
  });

  copies.Copy(0, source, "a.pas");
  EXPECT_FALSE(copies.Finish());

  EXPECT_EQ(AclText(root / "reserve/a.pas"), "");
  EXPECT_EQ(StatusOf(root / "reserve/a.pas").st_mode & 07777, 0640u);
}

// ---- Permissions over a pass ----

// Sets the process's umask for a scope: a pass reads it when it starts.
class UmaskForTest {
 public:
  explicit UmaskForTest(mode_t mask) : before_(umask(mask)) {}
  ~UmaskForTest() { umask(before_); }
  UmaskForTest(const UmaskForTest&) = delete;
  UmaskForTest& operator=(const UmaskForTest&) = delete;

 private:
  mode_t before_;
};

struct ModePair {
  mode_t source;
  mode_t copy;  // expected
};

// Copies the entries called names from sourceFolder into reserveFolder in one pass, in order.
void CopyInOnePass(const std::string& sourceFolder, const std::string& reserveFolder,
                   const std::vector<std::string>& names) {
  const platform::Folder source = platform::Folder::Open(sourceFolder);
  const platform::Folder reserve = platform::Folder::Open(reserveFolder);
  reserving::Copier copies(reserve, [](std::size_t, const reserving::CopyResult* result) {
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->copied) << (result->failure ? result->failure->what() : "");
  });
  for (std::size_t entry = 0; entry < names.size(); ++entry) {
    copies.Copy(entry, source, names[entry]);
  }
  EXPECT_FALSE(copies.Finish());
}

struct PassAccessCase {
  const char* name;
  mode_t umask;
  const char* reserveDefault;   // a default ACL of the reserve folder, or nullptr
  const char* sourceAcl;        // given to every source, or nullptr
  std::vector<ModePair> modes;  // of the sources, copied in this order
  const char* copyAcl;          // expected of every copy, as AclText gives it
};

class PassAccessTest : public testing::TestWithParam<PassAccessCase> {};

// After the first copy of a pass, which shows what group new files get, copies are begun with
// their source's bits and not given them again where nothing could have taken any away: what the
// umask, the reserve's default ACL or the source's ACL do to a copy must not outlive the pass.
TEST_P(PassAccessTest, EveryCopyEndsWithItsSourcesPermissions) {
  const PassAccessCase& row = GetParam();
  const TempFolder root;
  const std::string sourceFolder = root / "source";
  const std::string reserveFolder = root / "reserve";
  MakeFolder(sourceFolder);
  MakeFolder(reserveFolder);
  std::vector<std::string> names;
  for (const ModePair& mode : row.modes) {
    names.push_back("file" + std::to_string(names.size()) + ".pas");
    WriteFile(sourceFolder + "/" + names.back(), "bytes of " + names.back());
    ASSERT_EQ(chmod((sourceFolder + "/" + names.back()).c_str(), mode.source), 0);
    if (row.sourceAcl != nullptr && !SetAcl(sourceFolder + "/" + names.back(), row.sourceAcl)) {
      GTEST_SKIP() << "this filesystem keeps no ACLs";
    }
  }
  if (row.reserveDefault != nullptr && !SetAcl(reserveFolder, row.reserveDefault, true)) {
    GTEST_SKIP() << "this filesystem keeps no ACLs";
  }

  {
    const UmaskForTest mask(row.umask);
    CopyInOnePass(sourceFolder, reserveFolder, names);
  }

  for (std::size_t at = 0; at < names.size(); ++at) {
    const std::string copy = reserveFolder + "/" + names[at];
    EXPECT_EQ(StatusOf(copy).st_mode & 07777, row.modes[at].copy) << names[at];
    EXPECT_EQ(AclText(copy), row.copyAcl) << names[at];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassAccessTest,
    testing::Values(
        PassAccessCase{"UmaskTakingNothing",
                       0,
                       nullptr,
                       nullptr,
                       {{0644, 0644},
                        {0777, 0777},
                        {0600, 0600},
                        {04755, 0755},
                        {02750, 0750},
                        {0440, 0440},
                        {0070, 0070}},
                       ""},
        PassAccessCase{"UmaskTakingSome",
                       027,
                       nullptr,
                       nullptr,
                       {{0644, 0644}, {0777, 0777}, {0640, 0640}, {0604, 0604}, {06711, 0711}},
                       ""},
        PassAccessCase{
            "UmaskUnusual", 0477, nullptr, nullptr, {{0644, 0644}, {0600, 0600}, {0200, 0200}}, ""},
        PassAccessCase{"ReserveGivingAnAcl",
                       022,
                       "u::rwx,u:65534:rwx,g::---,g:4:rwx,m::rwx,o::---",
                       nullptr,
                       {{0640, 0640}, {0644, 0644}, {0600, 0600}},
                       ""},
        PassAccessCase{"SourcesWithAnAcl",
                       022,
                       nullptr,
                       NamedGroupAcl,
                       {{0640, 0640}, {0640, 0640}, {0640, 0640}},
                       NamedGroupAclText}),
    [](const auto& info) { return std::string(info.param.name); });

// Sources made by root in a folder nobody may read: some of root's group, some nobody's own.
constexpr char RootsSourceFolderVariable[] = "ZARVOK_TEST_ROOTS_SOURCE_FOLDER";

// Run by nobody: copies of root's files cannot be given root's group and lose that group's
// bits, while nobody's own files, whose group every new file gets, keep theirs.
TEST(PassAccessAsUserTest, OnlyCopiesOfAnotherGroupsFilesLoseTheirGroupsBits) {
  const std::vector<std::string> names = {"roots.pas", "own.pas", "ownWide.pas", "roots2.pas"};
  if (geteuid() == 0) {
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    const struct {
      uid_t owner;
      mode_t mode;
    } sources[] = {{0, 0644}, {65534, 0640}, {65534, 0666}, {0, 0664}};
    for (std::size_t at = 0; at < names.size(); ++at) {
      WriteFile(folder / names[at], "bytes of " + names[at]);
      ASSERT_EQ(chown((folder / names[at]).c_str(), sources[at].owner, sources[at].owner), 0);
      ASSERT_EQ(chmod((folder / names[at]).c_str(), sources[at].mode), 0);
    }
    ASSERT_EQ(setenv(RootsSourceFolderVariable, folder.Path().c_str(), 1), 0);
    RerunAsOrdinaryUser();
    unsetenv(RootsSourceFolderVariable);
    return;
  }
  const char* source = std::getenv(RootsSourceFolderVariable);
  if (source == nullptr) GTEST_SKIP() << "only root can make files of a group nobody is in";
  if (getegid() != 65534) GTEST_SKIP() << "nobody's group is not 65534 here";
  const TempFolder reserve;

  {
    const UmaskForTest mask(022);
    CopyInOnePass(source, reserve.Path(), names);
  }

  const mode_t expected[] = {0604, 0640, 0666, 0604};
  for (std::size_t at = 0; at < names.size(); ++at) {
    EXPECT_EQ(StatusOf(reserve / names[at]).st_mode & 07777, expected[at]) << names[at];
  }
}

// The source, made by root, whose group the user nobody is not in.
constexpr char RootsSourceVariable[] = "ZARVOK_TEST_ROOTS_SOURCE";

struct ForeignGroupCase {
  const char* name;
  const char* sourceAcl;  // nullptr: none; the source's mode is 0644 either way
  const char* copyAcl;    // expected, as AclText gives it
  mode_t copyMode;        // expected
};

class ForeignGroupTest : public testing::TestWithParam<ForeignGroupCase> {};

// Run by nobody on a file of root's group: the copy cannot be given that group, so nothing
// meant for that group may go to the copy's own.
TEST_P(ForeignGroupTest, CopyGetsNoneOfTheGroupsPermissions) {
  const ForeignGroupCase& row = GetParam();
  if (geteuid() == 0) {
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    WriteFile(folder / "source", "root's bytes");
    ASSERT_EQ(chown((folder / "source").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod((folder / "source").c_str(), 0644), 0);
    if (row.sourceAcl != nullptr && !SetAcl(folder / "source", row.sourceAcl)) {
      GTEST_SKIP() << "this filesystem keeps no ACLs";
    }
    ASSERT_EQ(setenv(RootsSourceVariable, (folder / "source").c_str(), 1), 0);
    RerunAsOrdinaryUser();
    unsetenv(RootsSourceVariable);
    return;
  }
  const char* source = std::getenv(RootsSourceVariable);
  if (source == nullptr) GTEST_SKIP() << "only root can make a file of a group nobody is in";
  const TempFolder copies;

  {
    const OpenPair files(source, copies / "copy");
    ASSERT_NO_THROW(CopyAccess(files.input.Get(), files.output.Get(), files.status));
  }

  EXPECT_EQ(AclText(copies / "copy"), row.copyAcl);
  EXPECT_EQ(StatusOf(copies / "copy").st_mode & 07777, row.copyMode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignGroupTest,
    testing::Values(ForeignGroupCase{"WithoutAcl", nullptr, "", 0604},
                    ForeignGroupCase{"WithAcl", "u::rw-,g::r--,g:4:r--,m::r--,o::r--",
                                     "user::rw- group::--- group:4:r-- mask::r-- other::r--",
                                     0644}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
