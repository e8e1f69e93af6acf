#include "platform/linux/filesystems.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/folder.h"
#include "platform/reserve_storage.h"
#include "private_mounts.h"
#include "temp_folder.h"

namespace {

using platform::StorageKind;

struct TypeCase {
  std::string type;
  StorageKind kind;
  bool provenDisk;
  std::string source = "/dev/sdb1";
};

class FilesystemTypeTable : public testing::TestWithParam<TypeCase> {};

TEST_P(FilesystemTypeTable, TellsTheKindOfStorage) {
  const platform::FilesystemType type =
      platform::FilesystemTypeNamed(GetParam().type, GetParam().source);
  EXPECT_EQ(type.kind, GetParam().kind) << GetParam().type;
  EXPECT_EQ(type.provenDisk, GetParam().provenDisk) << GetParam().type;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilesystemTypeTable,
    testing::Values(TypeCase{"ext4", StorageKind::LocalDisk, true},
                    TypeCase{"ext2", StorageKind::LocalDisk, true},
                    TypeCase{"xfs", StorageKind::LocalDisk, true},
                    TypeCase{"btrfs", StorageKind::LocalDisk, true},
                    TypeCase{"tmpfs", StorageKind::LocalDisk, true},
                    // Its listing gives the layers' inode numbers, not stat's.
                    TypeCase{"overlay", StorageKind::LocalDisk, false},
                    // A kernel filesystem not listed proves nothing, yet is no share.
                    TypeCase{"f2fs", StorageKind::LocalDisk, false},
                    TypeCase{"", StorageKind::LocalDisk, false},
                    TypeCase{"vfat", StorageKind::Removable, false},
                    TypeCase{"exfat", StorageKind::Removable, false},
                    TypeCase{"ntfs3", StorageKind::Removable, false},
                    // exfat-fuse and ntfs-3g on a device of this machine.
                    TypeCase{"fuseblk", StorageKind::Removable, false},
                    TypeCase{"fuse.fusefat", StorageKind::Removable, false},
                    TypeCase{"nfs4", StorageKind::NetworkShare, false},
                    TypeCase{"cifs", StorageKind::NetworkShare, false},
                    TypeCase{"smb3", StorageKind::NetworkShare, false},
                    TypeCase{"9p", StorageKind::NetworkShare, false},
                    TypeCase{"fuse.sshfs", StorageKind::NetworkShare, false, "root@127.0.0.1:/srv"},
                    TypeCase{"fuse.smbnetfs", StorageKind::NetworkShare, false, "smbnetfs"},
                    TypeCase{"fuse.rclone", StorageKind::NetworkShare, false, "dav:"},
                    // Any FUSE filesystem not known to be on a disk of this machine...
                    TypeCase{"fuse.curlftpfs", StorageKind::NetworkShare, false,
                             "curlftpfs#ftp://server/"},
                    TypeCase{"fuse", StorageKind::NetworkShare, false, ""},
                    // ...which one mounted from a device or an image of this machine is (ntfs-3g
                    // from an image shows as plain "fuse").
                    TypeCase{"fuse", StorageKind::Removable, false, "/tmp/ntfs.img"},
                    TypeCase{"fuse.unknownfs", StorageKind::Removable, false},
                    // Only the whole name counts.
                    TypeCase{"ext4x", StorageKind::LocalDisk, false},
                    TypeCase{"fuseblkx", StorageKind::LocalDisk, false}));

constexpr std::int64_t Second = 1'000'000'000;

struct StampCase {
  std::string type;
  bool keepsChangeTime;
  bool modifiedFollowsWrites;
  std::int64_t modifiedStep;
  bool stableIds;
};

class FilesystemStampTable : public testing::TestWithParam<StampCase> {};

// Where a change time is trusted that the filesystem does not keep, a file rewritten with its
// size and time put back is taken for unchanged; where ids are compared that are not kept, every
// pass copies everything again.
TEST_P(FilesystemStampTable, TellsWhatItsStampsProve) {
  const platform::StampFacts stamps = platform::FilesystemTypeNamed(GetParam().type).stamps;
  EXPECT_EQ(stamps.keepsChangeTime, GetParam().keepsChangeTime) << GetParam().type;
  EXPECT_EQ(stamps.modifiedFollowsWrites, GetParam().modifiedFollowsWrites) << GetParam().type;
  EXPECT_EQ(stamps.modifiedStep, GetParam().modifiedStep) << GetParam().type;
  EXPECT_EQ(stamps.stableIds, GetParam().stableIds) << GetParam().type;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilesystemStampTable,
    testing::Values(
        StampCase{"ext4", true, true, Second, true}, StampCase{"xfs", true, true, 1, true},
        StampCase{"btrfs", true, true, 1, true}, StampCase{"f2fs", true, true, 1, true},
        StampCase{"zfs", true, true, 1, true}, StampCase{"overlay", true, true, Second, false},
        // A write through a shared map moves no time there on older kernels.
        StampCase{"tmpfs", false, false, 1, true}, StampCase{"ramfs", false, false, 1, true},
        StampCase{"vfat", false, true, 2 * Second, false},
        StampCase{"exfat", false, true, Second / 100, false},
        StampCase{"fuse.exfat", false, true, Second, false},
        StampCase{"fuse.fusefat", false, true, 2 * Second, false},
        // exfat-fuse, unless ntfs-3g answers as itself.
        StampCase{"fuseblk", false, true, 2 * Second, false},
        StampCase{"fuse.ntfs-3g", true, true, 100, true}, StampCase{"ntfs3", true, true, 100, true},
        StampCase{"nfs4", true, true, 2 * Second, true},
        StampCase{"cifs", true, true, 2 * Second, true},
        // They show the modification time as the change time.
        StampCase{"fuse.sshfs", false, true, Second, false},
        StampCase{"fuse.smbnetfs", false, true, Second, false},
        StampCase{"fuse.rclone", false, true, Second, false},
        // Not known: nothing is trusted.
        StampCase{"fuse.unknownfs", false, false, 2 * Second, false},
        StampCase{"fuse", false, false, 2 * Second, false},
        StampCase{"9p", false, false, 2 * Second, false},
        StampCase{"somefs", false, false, 2 * Second, false}));

// The folder the tests run in is on a disk of this machine (/tmp is ext4, tmpfs or an overlay).
TEST(FilesystemTypeOf, TellsAnOpenFolderOnThisMachineALocalDisk) {
  const testing_support::TempFolder folder;
  const int fd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::FilesystemTypeOf(fd).kind, StorageKind::LocalDisk);
  EXPECT_EQ(platform::FilesystemTypeOf(fd).kind, StorageKind::LocalDisk);  // as looked up before
  close(fd);
}

// An overlay keeps change times and tmpfs is never trusted; mounted in turn at one place, the
// second mostly gets the device number the first gave back. What a pass learned of the first must
// not stand for the second.
TEST(FilesystemTypeOf, ForgetsADeviceNumberGivenToAnotherMount) {
  const char* scratch = testing_support::ScratchInPrivateMounts();
  if (scratch == nullptr) return;
  const std::string base = std::string(scratch) + "/base";
  const std::string place = std::string(scratch) + "/place";
  for (const std::string& folder : {base, place}) testing_support::MakeFolder(folder);
  ASSERT_EQ(mount("tmpfs", base.c_str(), "tmpfs", 0, "size=1m"), 0);
  for (const char* folder : {"lower", "upper", "work"})
    testing_support::MakeFolder(base + "/" + folder);
  const std::string layers =
      "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work";
  if (mount("overlay", place.c_str(), "overlay", 0, layers.c_str()) != 0) {
    GTEST_SKIP() << "no overlay mount here";
  }
  // What the type of the filesystem at place says of change times, and its device.
  const auto learn = [&] {
    const int fd = open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    struct stat status {};
    EXPECT_EQ(fstat(fd, &status), 0);
    const bool keeps = platform::FilesystemTypeOf(fd).stamps.keepsChangeTime;
    close(fd);
    return std::make_pair(status.st_dev, keeps);
  };
  const auto [overlayDevice, overlayKeeps] = learn();
  ASSERT_TRUE(overlayKeeps);
  ASSERT_EQ(umount(place.c_str()), 0);
  ASSERT_EQ(mount("tmpfs", place.c_str(), "tmpfs", 0, "size=1m"), 0);
  // The next pass, over the same reserve folder.
  const platform::Folder reserve = platform::Folder::Open(place);
  const std::unique_ptr<platform::ReserveStorage> pass = platform::OpenReserveStorage(reserve);
  const auto [tmpfsDevice, tmpfsKeeps] = learn();
  if (tmpfsDevice != overlayDevice) GTEST_SKIP() << "the kernel gave the tmpfs another number";
  EXPECT_FALSE(tmpfsKeeps);
  umount(place.c_str());
  umount(base.c_str());
}

}  // namespace
