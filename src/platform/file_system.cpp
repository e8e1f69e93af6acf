#include "platform/file_system.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/io_error.h"
#include "platform/wildcard.h"

namespace platform {

namespace {

struct FolderCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  // Sized once: a pass keeps 100,000 of these, and growing would leave each with spare room.
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (!path.empty() && path.back() != PathDelimiter) path += PathDelimiter;
  path += name;
  return path;
}

// A byte search for "/" is safe in UTF-8 and in any other byte string: no byte of a multi-byte
// UTF-8 sequence equals it.
std::string NamePart(std::string_view path) {
  const std::size_t delimiter = path.rfind(PathDelimiter);
  return std::string(delimiter == std::string_view::npos ? path : path.substr(delimiter + 1));
}

std::string FolderPart(std::string_view path) {
  const std::size_t delimiter = path.rfind(PathDelimiter);
  return std::string(delimiter == std::string_view::npos ? std::string_view{}
                                                         : path.substr(0, delimiter + 1));
}

bool FolderExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void CreateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) throw InOutError::FromErrno(errno);
}

void FindEntries(const std::string& folder, std::string_view namePattern,
                 const std::function<void(std::string_view name)>& onName) {
  // An empty folder stands for the current one, as a pattern without a folder does.
  const std::unique_ptr<DIR, FolderCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return;
  Wildcard wildcard(namePattern);
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (wildcard.Matches(name)) onName(name);
  }
}

}  // namespace platform
