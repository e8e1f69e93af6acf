#include "platform/linux/mount_table.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace platform {

// The line for the device; the type, the source and the filesystem's own options come after the
// " - " that ends the mount's fields.
std::optional<Mount> MountOf(dev_t device) {
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
    const std::size_t end = line.find(" - ");
    if (end == std::string::npos) continue;
    std::istringstream rest(line.substr(end + 3));
    Mount mount;
    if (rest >> mount.type >> mount.source >> mount.options) return mount;
  }
  return std::nullopt;
}

}  // namespace platform
