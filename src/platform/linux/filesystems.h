#pragma once

#include <string_view>

#include "platform/reserve_storage.h"

namespace platform {

// What a type of filesystem is known to be, as far as copying into it goes.
struct FilesystemType {
  StorageKind kind = StorageKind::NetworkShare;
  // A disk filesystem known to report write errors by its flushes alone, to keep the times given
  // at once, and to list the inode numbers stat gives.
  bool provenDisk = false;
};

// By the type and source the mount table gives ("ext4", "fuseblk", "fuse.sshfs"...). A FUSE
// filesystem not known is taken for a share, whose server may be anywhere, unless mounted from
// a path of this machine (ntfs-3g from an image shows as "fuse"); another kernel filesystem not
// known, for a disk of this machine that proves nothing.
FilesystemType FilesystemTypeNamed(std::string_view type, std::string_view source = {});

// Of the filesystem the file open as fd is on, looked up once per device: by the type statfs
// gives, and for a FUSE filesystem or a type not listed, by the mount table's.
FilesystemType FilesystemTypeOf(int fd);

}  // namespace platform
