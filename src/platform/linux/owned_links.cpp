#include "platform/linux/owned_links.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace platform {

namespace {

constexpr char ForeignLinkWords[] =
    "a link on its path belongs to neither root nor the owner of what it leads to";

// As many links as the kernel follows for one path before it gives ELOOP.
constexpr int MostLinks = 40;

struct Walk {
  const std::string& path;
  Operation operation;
  int linksLeft = MostLinks;

  [[noreturn]] void Fail(int error) const { throw Error(operation, path, error); }
};

struct stat StatusOf(const Walk& walk, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) walk.Fail(errno);
  return status;
}

std::string LinkText(const Walk& walk, int link) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = readlinkat(link, "", text.data(), text.size());
  if (length < 0) walk.Fail(errno);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

FileDescriptor Open(const Walk& walk, int at, const char* name) {
  FileDescriptor found(openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!found.IsOpen()) walk.Fail(errno);
  return found;
}

// Each step is opened without following; a link found is read and its text walked the same way
// from the folder that holds it, and its owner judged against the owner of what that reaches.
// The text is read from the very link judged, so a link swapped in meanwhile is never followed.
FileDescriptor Resolve(Walk& walk, int from, std::string_view path) {
  FileDescriptor at =
      Open(walk, path.starts_with('/') ? AT_FDCWD : from, path.starts_with('/') ? "/" : ".");
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string name(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
    if (name.empty() || name == ".") continue;
    FileDescriptor next = Open(walk, at.Get(), name.c_str());
    const struct stat link = StatusOf(walk, next.Get());
    if (S_ISLNK(link.st_mode)) {
      if (--walk.linksLeft < 0) walk.Fail(ELOOP);
      next = Resolve(walk, at.Get(), LinkText(walk, next.Get()));
      if (link.st_uid != 0 && link.st_uid != StatusOf(walk, next.Get()).st_uid) {
        throw Error(walk.operation, walk.path, ForeignLinkWords);
      }
    }
    at = std::move(next);
  }
  return at;
}

}  // namespace

bool FollowsOnlyOwnedLinks() {
  static const bool root = geteuid() == 0;
  return root;
}

FileDescriptor LocateThroughOwnedLinks(const std::string& path, Operation operation) {
  Walk walk{path, operation};
  return Resolve(walk, AT_FDCWD, path);
}

}  // namespace platform
