#include "platform/linux/reserve_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text/name_hash.h"
#include "platform/linux/filesystems.h"
#include "platform/linux/folder_reader.h"
#include "platform/linux/mount_table.h"

namespace platform {

namespace {

bool HasNoDefaultAcl(int folder) {
  if (fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0) return false;
  return errno == ENODATA || errno == EOPNOTSUPP;
}

// Whether a filesystem's options (as /proc lists them: "rw,discard,...") ask it to discard freed
// blocks as it frees them; "discard=async" (btrfs) leaves that to a thread of its own.
bool DiscardsAtOnce(std::string_view options) {
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    const std::string_view option = options.substr(0, comma);
    if (option == "discard" || option == "discard=sync") return true;
    options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
  }
  return false;
}

bool MountedWithDiscard(int folder) {
  struct stat status {};
  if (fstat(folder, &status) != 0) return false;
  const std::optional<Mount> mount = MountOf(status.st_dev);
  return mount && DiscardsAtOnce(mount->options);
}

// The umask as the kernel shows it ("Umask:\t0022"), read without setting it, which would
// change it for every thread meanwhile. Unknown where /proc does not tell.
std::optional<mode_t> ProcessUmask() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512];
  const ssize_t size = read(fd, text, sizeof text - 1);
  close(fd);
  if (size <= 0) return std::nullopt;
  const std::string_view status(text, static_cast<std::size_t>(size));
  constexpr std::string_view Label = "\nUmask:\t";
  const std::size_t at = status.find(Label);
  if (at == std::string_view::npos) return std::nullopt;
  mode_t mask = 0;
  const char* const digits = text + at + Label.size();
  const auto [end, error] = std::from_chars(digits, text + size, mask, 8);
  if (error != std::errc() || end == digits || end == text + size || *end != '\n') {
    return std::nullopt;
  }
  return mask & 0777;
}

}  // namespace

void ReserveNames::Read(const Folder& folder) {
  complete_ = false;
  entries_.clear();
  const int error = ReadFolder(folder, [&](const dirent& entry) {
    entries_.push_back({core::NameHash(entry.d_name), entry.d_ino, entry.d_type == DT_REG});
  });
  if (error != 0) {
    entries_.clear();
    return;
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
  entries_.shrink_to_fit();
  complete_ = true;
}

ReserveNames::Found ReserveNames::Find(const std::string& name) const {
  if (!complete_) return {Kind::Unknown, 0};
  const std::uint64_t hash = core::NameHash(name);
  const auto [first, last] =
      std::equal_range(entries_.begin(), entries_.end(), Entry{hash, 0, false},
                       [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
  if (first == last) return {Kind::Absent, 0};
  if (last - first > 1 || !first->regular) return {Kind::Unknown, 0};
  return {Kind::RegularFile, first->inode};
}

// Where the folder's inode numbers could differ from those stat gives (an overlay), a name is
// looked at on its own.
ReservePass::ReservePass(const Folder& reserve) {
  if (!reserve.IsOpen()) return;
  const FilesystemType type = FilesystemTypeOf(reserve.Handle());
  facts.kind = type.kind;
  facts.local = type.provenDisk;
  facts.inheritsNoAcl = HasNoDefaultAcl(reserve.Handle());
  facts.discards = facts.local && MountedWithDiscard(reserve.Handle());
  facts.umask = ProcessUmask();
  if (facts.local) names.Read(reserve);
}

}  // namespace platform
