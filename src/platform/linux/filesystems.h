#pragma once

#include <string_view>

#include "platform/file_stamp.h"
#include "platform/reserve_storage.h"

namespace platform {

// What a type of filesystem is known to be and to keep, as far as copying into it and trusting
// its files' stamps go. What is not known is taken at its worst.
struct FilesystemType {
  StorageKind kind = StorageKind::NetworkShare;
  // A disk filesystem known to report write errors by its flushes alone, to keep the times given
  // at once, and to list the inode numbers stat gives.
  bool provenDisk = false;
  StampFacts stamps;
};

// By the type and source the mount table gives ("ext4", "fuseblk", "fuse.sshfs"...). A FUSE
// filesystem not known is taken for a share, whose server may be anywhere, unless mounted from
// a path of this machine (ntfs-3g from an image shows as "fuse"); another kernel filesystem not
// known, for a disk of this machine that proves nothing.
FilesystemType FilesystemTypeNamed(std::string_view type, std::string_view source = {});

// Of the filesystem the file open as fd (O_PATH too) is on, looked up once per device until
// ForgetFilesystems: by the
// type statfs gives, and for a FUSE filesystem or a type not listed, by the mount table's. Where
// the type is shared by several drivers ("fuseblk", "fuse"), ntfs-3g is told by what only it
// answers.
FilesystemType FilesystemTypeOf(int fd);

// A device number freed by an unmount is given to the next mount, of whatever type (a stick of
// another filesystem in the same slot, a share mounted again): what was learned of devices is
// forgotten at the start of each pass of a program that keeps running.
void ForgetFilesystems();

// Counts ForgetFilesystems, for answers kept elsewhere.
unsigned FilesystemsLearned();

}  // namespace platform
