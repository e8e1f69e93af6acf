#include "platform/linux/filesystems.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

// The folder the tests run in is on a disk of this machine (/tmp is ext4, tmpfs or an overlay).
TEST(FilesystemTypeOf, TellsAnOpenFolderOnThisMachineALocalDisk) {
  const testing_support::TempFolder folder;
  const int fd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::FilesystemTypeOf(fd).kind, StorageKind::LocalDisk);
  EXPECT_EQ(platform::FilesystemTypeOf(fd).kind, StorageKind::LocalDisk);  // as looked up before
  close(fd);
}

}  // namespace
