#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// What the mount table (/proc/self/mountinfo) tells of the filesystem mounted from a device.
struct Mount {
  std::string type;     // "ext4", "tmpfs", "fuse.exfat"...
  std::string source;   // "/dev/sdb1", an image's path, "root@server:/srv", "smbnetfs"...
  std::string options;  // the filesystem's own, as listed: "rw,discard,..."
};

std::optional<Mount> MountOf(dev_t device);

}  // namespace platform
