#include "platform/linux/filesystems.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/linux/mount_table.h"

namespace platform {

namespace {

struct Row {
  std::string_view type;  // as the mount table names it
  unsigned long magic;    // as statfs gives it; 0 where it tells nothing of its own
  FilesystemType is;
};

constexpr std::int64_t Nanosecond = 1;
constexpr std::int64_t Hundred = 100;  // nanoseconds: NTFS and SMB
constexpr std::int64_t Hundredth = 10'000'000;
constexpr std::int64_t Second = 1'000'000'000;
constexpr std::int64_t TwoSeconds = 2 * Second;

constexpr auto Disk = StorageKind::LocalDisk;
constexpr auto Removable = StorageKind::Removable;
constexpr auto Share = StorageKind::NetworkShare;

// Change times are kept by the disk filesystems of Linux and by what passes them on (an overlay,
// its layers'; NFS, SMB, virtiofs and Ceph, the server's): they are listed generously, as
// wherever a change time is not trusted every pass copies everything again. ext2/3/4 keep whole
// seconds where made with small inodes; a share passes on its server's times, which may be
// FAT's. tmpfs and ramfs move no time for a write through a shared map on older kernels, so that
// their times prove nothing. FAT and exFAT have no change time, and their FUSE drivers give no
// inode numbers of the disk's; nor do sshfs, smbnetfs and rclone, which keep whole seconds and
// show the modification time as the change time. NTFS keeps 100 ns and numbers its files.
// FUSE filesystems show as "fuse.<subtype>", or "fuseblk" where a device of this machine holds
// them (exfat-fuse and ntfs-3g both), or "fuse" (ntfs-3g on an image); kernel ones by their own
// name. An overlay lists inode numbers of the layers beneath rather than its own, and may give a
// file another one once it is copied up.
//
// Each row: type, magic, {kind, proven disk, {keeps a change time, writes move the modification
// time, the step it keeps that time in, stable ids}}.
constexpr std::array Rows{
    Row{"ext4", EXT4_SUPER_MAGIC, {Disk, true, {true, true, Second, true}}},  // ext2, ext3 too
    Row{"ext3", EXT3_SUPER_MAGIC, {Disk, true, {true, true, Second, true}}},
    Row{"ext2", EXT2_SUPER_MAGIC, {Disk, true, {true, true, Second, true}}},
    Row{"xfs", XFS_SUPER_MAGIC, {Disk, true, {true, true, Nanosecond, true}}},
    Row{"btrfs", BTRFS_SUPER_MAGIC, {Disk, true, {true, true, Nanosecond, true}}},
    Row{"f2fs", F2FS_SUPER_MAGIC, {Disk, false, {true, true, Nanosecond, true}}},
    Row{"zfs", 0x2fc12fc1, {Disk, false, {true, true, Nanosecond, true}}},
    Row{"bcachefs", 0xca451a4e, {Disk, false, {true, true, Nanosecond, true}}},
    Row{"jfs", 0x3153464a, {Disk, false, {true, true, Second, true}}},
    Row{"reiserfs", REISERFS_SUPER_MAGIC, {Disk, false, {true, true, Second, true}}},
    Row{"nilfs2", NILFS_SUPER_MAGIC, {Disk, false, {true, true, Nanosecond, true}}},
    Row{"overlay", OVERLAYFS_SUPER_MAGIC, {Disk, false, {true, true, Second, false}}},
    Row{"virtiofs", 0, {Disk, false, {true, true, Second, true}}},
    Row{"tmpfs", TMPFS_MAGIC, {Disk, true, {false, false, Nanosecond, true}}},
    Row{"ramfs", RAMFS_MAGIC, {Disk, false, {false, false, Nanosecond, true}}},
    Row{"vfat", MSDOS_SUPER_MAGIC, {Removable, false, {false, true, TwoSeconds, false}}},
    Row{"msdos", MSDOS_SUPER_MAGIC, {Removable, false, {false, true, TwoSeconds, false}}},
    Row{"exfat", EXFAT_SUPER_MAGIC, {Removable, false, {false, true, Hundredth, false}}},
    Row{"ntfs3", 0, {Removable, false, {true, true, Hundred, true}}},
    Row{"ntfs", 0, {Removable, false, {true, true, Hundred, true}}},
    Row{"fuseblk", 0, {Removable, false, {false, true, TwoSeconds, false}}},  // not ntfs-3g
    Row{"fuse.fusefat", 0, {Removable, false, {false, true, TwoSeconds, false}}},
    Row{"fuse.exfat", 0, {Removable, false, {false, true, Second, false}}},
    Row{"fuse.ntfs-3g", 0, {Removable, false, {true, true, Hundred, true}}},
    Row{"nfs", NFS_SUPER_MAGIC, {Share, false, {true, true, TwoSeconds, true}}},
    Row{"nfs4", NFS_SUPER_MAGIC, {Share, false, {true, true, TwoSeconds, true}}},
    Row{"cifs", CIFS_SUPER_MAGIC, {Share, false, {true, true, TwoSeconds, true}}},
    Row{"smb3", SMB2_SUPER_MAGIC, {Share, false, {true, true, TwoSeconds, true}}},
    Row{"ceph", CEPH_SUPER_MAGIC, {Share, false, {true, true, Nanosecond, true}}},
    Row{"9p", V9FS_MAGIC, {Share, false, {false, false, TwoSeconds, false}}},
    Row{"afs", AFS_FS_MAGIC, {Share, false, {false, false, TwoSeconds, false}}},
    Row{"fuse.sshfs", 0, {Share, false, {false, true, Second, false}}},
    Row{"fuse.smbnetfs", 0, {Share, false, {false, true, Second, false}}},
    Row{"fuse.rclone", 0, {Share, false, {false, true, Second, false}}},
};

// Types not listed prove nothing by their stamps.
constexpr StampFacts NoProof{false, false, TwoSeconds, false};
constexpr FilesystemType OtherDisk{Disk, false, NoProof};
constexpr FilesystemType OtherRemovable{Removable, false, NoProof};
constexpr FilesystemType OtherShare{Share, false, NoProof};

// The magic of every FUSE filesystem, told apart by the mount table; virtiofs speaks FUSE to its
// host.
constexpr Row AnyFuse{"fuse", FUSE_SUPER_MAGIC, OtherShare};

constexpr std::string_view FusePrefix = "fuse.";

std::optional<FilesystemType> Listed(std::string_view type) {
  const auto row =
      std::find_if(Rows.begin(), Rows.end(), [&](const Row& r) { return r.type == type; });
  if (row == Rows.end()) return std::nullopt;
  return row->is;
}

// The kernel's own type tells, where the table knows it; a FUSE filesystem, or one the table
// does not know by its magic, is told by the mount table.
Mount MountOn(dev_t device, unsigned long magic) {
  if (magic == AnyFuse.magic) {
    const std::optional<Mount> mount = MountOf(device);
    return mount && (mount->type.starts_with(AnyFuse.type) || mount->type == "virtiofs")
               ? *mount
               : Mount{std::string(AnyFuse.type), {}, {}};
  }
  const auto row =
      std::find_if(Rows.begin(), Rows.end(), [&](const Row& r) { return r.magic == magic; });
  if (row != Rows.end()) return {std::string(row->type), {}, {}};
  return MountOf(device).value_or(Mount{});
}

// ntfs-3g (and lowntfs-3g) give every file and folder its NTFS attributes as an extended
// attribute of their own, which exfat-fuse and other FUSE drivers refuse. Asked through /proc,
// as an O_PATH descriptor takes no such question itself.
bool AnswersAsNtfs3g(int fd) {
  std::uint32_t attributes = 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return getxattr(path.c_str(), "system.ntfs_attrib", &attributes, sizeof attributes) ==
         sizeof attributes;
}

}  // namespace

FilesystemType FilesystemTypeNamed(std::string_view type, std::string_view source) {
  if (const std::optional<FilesystemType> listed = Listed(type)) return *listed;
  if (type != AnyFuse.type && !type.starts_with(FusePrefix)) return OtherDisk;
  return source.starts_with('/') ? OtherRemovable : OtherShare;
}

namespace {

std::mutex knownGuard;
std::unordered_map<dev_t, FilesystemType> known;  // under knownGuard
std::atomic<unsigned> generation{0};

}  // namespace

FilesystemType FilesystemTypeOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return OtherShare;
  const std::lock_guard lock(knownGuard);
  if (const auto found = known.find(status.st_dev); found != known.end()) return found->second;
  struct statfs filesystem {};
  if (fstatfs(fd, &filesystem) != 0) return OtherShare;
  Mount mount = MountOn(status.st_dev, static_cast<unsigned long>(filesystem.f_type));
  if ((mount.type == "fuseblk" || mount.type == AnyFuse.type) && AnswersAsNtfs3g(fd)) {
    mount.type = "fuse.ntfs-3g";
  }
  const FilesystemType type = FilesystemTypeNamed(mount.type, mount.source);
  known.emplace(status.st_dev, type);
  return type;
}

void ForgetFilesystems() {
  const std::lock_guard lock(knownGuard);
  known.clear();
  ++generation;
}

unsigned FilesystemsLearned() { return generation.load(); }

}  // namespace platform
