#include "platform/linux/filesystems.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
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

constexpr FilesystemType Disk{StorageKind::LocalDisk, true};
constexpr FilesystemType OtherDisk{StorageKind::LocalDisk, false};
constexpr FilesystemType Removable{StorageKind::Removable, false};
constexpr FilesystemType Share{StorageKind::NetworkShare, false};

// FUSE filesystems show as "fuse.<subtype>", or "fuseblk" where a device of this machine holds
// them (exfat-fuse and ntfs-3g both); kernel ones by their own name. An overlay lists inode
// numbers of the layers beneath rather than its own.
constexpr std::array Rows{
    Row{"ext4", EXT4_SUPER_MAGIC, Disk},  // ext2 and ext3 share the magic
    Row{"ext3", EXT3_SUPER_MAGIC, Disk},
    Row{"ext2", EXT2_SUPER_MAGIC, Disk},
    Row{"xfs", XFS_SUPER_MAGIC, Disk},
    Row{"btrfs", BTRFS_SUPER_MAGIC, Disk},
    Row{"tmpfs", TMPFS_MAGIC, Disk},
    Row{"overlay", OVERLAYFS_SUPER_MAGIC, OtherDisk},
    Row{"vfat", MSDOS_SUPER_MAGIC, Removable},
    Row{"msdos", MSDOS_SUPER_MAGIC, Removable},
    Row{"exfat", EXFAT_SUPER_MAGIC, Removable},
    Row{"ntfs3", 0, Removable},
    Row{"ntfs", 0, Removable},
    Row{"fuseblk", 0, Removable},
    Row{"fuse.fusefat", 0, Removable},
    Row{"fuse.exfat", 0, Removable},
    Row{"fuse.ntfs-3g", 0, Removable},
    Row{"nfs", NFS_SUPER_MAGIC, Share},
    Row{"nfs4", NFS_SUPER_MAGIC, Share},
    Row{"cifs", CIFS_SUPER_MAGIC, Share},
    Row{"smb3", SMB2_SUPER_MAGIC, Share},
    Row{"9p", V9FS_MAGIC, Share},
    Row{"ceph", CEPH_SUPER_MAGIC, Share},
    Row{"afs", AFS_FS_MAGIC, Share},
};

// The magic of every FUSE filesystem, told apart by the mount table.
constexpr Row AnyFuse{"fuse", FUSE_SUPER_MAGIC, Share};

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
    return mount && mount->type.starts_with(AnyFuse.type)
               ? *mount
               : Mount{std::string(AnyFuse.type), {}, {}};
  }
  const auto row =
      std::find_if(Rows.begin(), Rows.end(), [&](const Row& r) { return r.magic == magic; });
  if (row != Rows.end()) return {std::string(row->type), {}, {}};
  return MountOf(device).value_or(Mount{});
}

}  // namespace

FilesystemType FilesystemTypeNamed(std::string_view type, std::string_view source) {
  if (const std::optional<FilesystemType> listed = Listed(type)) return *listed;
  if (type != AnyFuse.type && !type.starts_with(FusePrefix)) return OtherDisk;
  return source.starts_with('/') ? Removable : Share;
}

FilesystemType FilesystemTypeOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return Share;
  static std::mutex guard;
  static std::unordered_map<dev_t, FilesystemType> known;
  const std::lock_guard lock(guard);
  if (const auto found = known.find(status.st_dev); found != known.end()) return found->second;
  struct statfs filesystem {};
  if (fstatfs(fd, &filesystem) != 0) return Share;
  const Mount mount = MountOn(status.st_dev, static_cast<unsigned long>(filesystem.f_type));
  const FilesystemType type = FilesystemTypeNamed(mount.type, mount.source);
  known.emplace(status.st_dev, type);
  return type;
}

}  // namespace platform
