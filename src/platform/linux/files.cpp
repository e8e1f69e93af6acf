#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/error.h"
#include "platform/linux/file_content.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/owned_links.h"
#include "platform/linux/trusted_folders.h"

namespace platform {

bool FolderExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// As root, the folder that would hold the new one is found through owned links only, as
// Folder::OpenToWrite finds it, and the new one made in that very folder.
void CreateFolder(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  const std::size_t slash = end == path.npos ? path.npos : path.rfind('/', end);
  if (!FollowsOnlyOwnedLinks() || end == path.npos) {
    if (mkdir(path.c_str(), 0777) == 0) return;
    const int error = errno;
    if (error == EEXIST && FolderExists(path)) return;
    throw Error(Operation::CreateFolder, path, error);
  }
  const std::size_t start = slash == path.npos ? 0 : slash + 1;
  const std::string parent = start == 0 ? "." : path.substr(0, start);
  const std::string name = path.substr(start, end + 1 - start);
  FileDescriptor folder;
  try {
    folder = LocateThroughOwnedLinks(parent, Operation::CreateFolder);
  } catch (const Error& error) {
    throw WithPath(error, path);
  }
  if (mkdirat(folder.Get(), name.c_str(), 0777) == 0) return;
  const int error = errno;
  struct stat status {};
  if (error == EEXIST && fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(status.st_mode)) {
    return;
  }
  throw Error(Operation::CreateFolder, path, error);
}

void CreatePrivateFolder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  mkdir(path.c_str(), 0700);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit) {
  const FileDescriptor file(
      open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return std::nullopt;
  struct stat status {};
  if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uintmax_t>(status.st_size) > limit) {
    return std::nullopt;
  }
  // Read straight into one buffer of the size the file tells, and a byte more to see its end:
  // growing a buffer as the bytes come would hold the file twice, for a moment, and copy it.
  std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(2 * filled);
    const ssize_t count = read(file.Get(), content.data() + filled, content.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
    if (filled > limit) return std::nullopt;
  }
  content.resize(filled);
  return content;
}

namespace {

// $XDG_CACHE_HOME/zarvok, or ~/.cache/zarvok.
std::string CacheFolderByEnvironment() {
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  if (cacheHome != nullptr && cacheHome[0] == '/') return std::string(cacheHome) + "/zarvok";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/zarvok";
  return {};
}

enum class Others { MayAddTheirOwn, MayNotWrite };

// The running user's or root's, and changed by no one else; where others may add entries of
// their own (a sticky folder such as /tmp), they can neither remove nor rename ours.
bool Trusted(const struct stat& folder, Others others) {
  if (folder.st_uid != geteuid() && folder.st_uid != 0) return false;
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return others == Others::MayAddTheirOwn && (folder.st_mode & S_ISVTX) != 0;
}

// Whether every folder from the root down to path, never through a link, is trusted; what
// others may do in path itself is told by others.
bool TrustedPath(const std::filesystem::path& path, Others others) {
  FileDescriptor folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (!folder.IsOpen() || fstat(folder.Get(), &status) != 0) return false;
  for (const auto& part : path.relative_path()) {
    if (part.empty()) continue;
    if (!Trusted(status, Others::MayAddTheirOwn)) return false;
    folder = FileDescriptor(
        openat(folder.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsOpen() || fstat(folder.Get(), &status) != 0) return false;
  }
  return Trusted(status, others);
}

// The nearest folder of path, path included, that exists.
std::filesystem::path NearestExisting(std::filesystem::path path) {
  std::error_code ignored;
  while (path.has_relative_path() && std::filesystem::symlink_status(path, ignored).type() ==
                                         std::filesystem::file_type::not_found) {
    path = path.parent_path();
  }
  return path;
}

}  // namespace

// Root may run with another user's environment (su without -, sudo -E): a folder that user
// controls could feed it forged records, or through a link lead its writes anywhere. Nothing is
// made where others could; what is made is judged again, for others may have made it first.
// Judged whole, the folder stays as judged: no one else may change any folder on its way.
std::string TrustedFolder(const std::string& folder) {
  if (folder.empty() || !TrustedPath(NearestExisting(folder), Others::MayAddTheirOwn)) return {};
  CreatePrivateFolder(folder);
  return TrustedPath(folder, Others::MayNotWrite) ? folder : std::string();
}

std::string CacheFolder() { return TrustedFolder(CacheFolderByEnvironment()); }

// $XDG_RUNTIME_DIR/zarvok, or else a folder of the user's own in /run/lock, which is kept in
// memory as the runtime folder is.
std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/')
    return TrustedFolder(std::string(runtime) + "/zarvok");
  return TrustedFolder("/run/lock/zarvok-" + std::to_string(geteuid()));
}

}  // namespace platform
