#include "platform/linux/prepared_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/linux/file_descriptor.h"
#include "platform/linux/stamp_of.h"
#include "platform/paths.h"

namespace platform {

namespace {

constexpr char SameFile[] = "source and destination are the same file";
constexpr char ForeignLinkTarget[] = "link and the file it names have different owners";

struct stat StatusOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) FailReading(errno);
  return status;
}

// O_PATH opens nothing: a device, FIFO or terminal an entry names is judged, and refused, before
// anything could wake it (arm a watchdog, take a terminal, wait for a writer).
constexpr int LocateFlags = O_PATH | O_CLOEXEC;
// Only a regular file is ever opened with these; O_NONBLOCK and O_NOCTTY guard against one
// swapped for something else all the same.
constexpr int SourceFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileDescriptor Locate(int folder, const std::string& name, int flags) {
  FileDescriptor found(openat(folder, name.c_str(), LocateFlags | flags));
  if (!found.IsOpen()) FailReading(errno);
  return found;
}

// The source: the handle it was judged by, its status as judged, and the very file judged,
// opened for reading.
struct Source {
  FileDescriptor judged;
  struct stat status;
  FileDescriptor input;
};

// Root reads everything, so a link planted by one user must not hand another's file to the
// reserve: as the kernel's protected links do, root follows a link only to a file of the link's
// owner. The owner is that of the link found, and what it leads to is judged by its own owner, so
// whatever was swapped in meanwhile is never judged by a better one.
Source LocateAsRoot(int folder, const std::string& name) {
  Source found{Locate(folder, name, O_NOFOLLOW), {}, FileDescriptor()};
  found.status = StatusOf(found.judged.Get());
  if (!S_ISLNK(found.status.st_mode)) return found;
  const uid_t linkOwner = found.status.st_uid;
  found.judged = Locate(folder, name, 0);
  found.status = StatusOf(found.judged.Get());
  if (!S_ISREG(found.status.st_mode)) throw NotRegularFile({});
  if (found.status.st_uid != linkOwner) throw Error(Operation::ReadSource, {}, ForeignLinkTarget);
  return found;
}

Source LocateAsUser(int folder, const std::string& name) {
  Source found{Locate(folder, name, 0), {}, FileDescriptor()};
  found.status = StatusOf(found.judged.Get());
  return found;
}

// The very file judged is opened: no name is looked up again, so nothing swapped in under the
// name since can be opened. Its status as judged stands for the file opened, since it is the
// same file, and a change since is caught by the check after copying.
Source OpenSource(const Folder& folder, const std::string& name) {
  if (!folder.IsOpen()) throw WithOperation(*folder.Failure(), Operation::ReadSource);
  static const bool root = geteuid() == 0;
  Source source = root ? LocateAsRoot(folder.Handle(), name) : LocateAsUser(folder.Handle(), name);
  if (!S_ISREG(source.status.st_mode)) throw NotRegularFile({});
  const std::string self = "/proc/self/fd/" + std::to_string(source.judged.Get());
  source.input = FileDescriptor(open(self.c_str(), SourceFlags));
  if (!source.input.IsOpen()) FailReading(errno);
  return source;
}

// The handle judged and the file opened from it are mostly neighbours, let go of in one call;
// otherwise, or where that call is missing, each is closed on its own as it goes.
void LetGo(Source& source) {
  const int low = std::min(source.judged.Get(), source.input.Get());
  const int high = std::max(source.judged.Get(), source.input.Get());
  if (high != low + 1 || close_range(low, high, 0) != 0) return;
  source.judged.Forget();
  source.input.Forget();
}

// Whether anything, a dangling link included, stands under name in reserve. Fails when that is
// the source itself, directly or through a link, which a copy must leave alone. The names read
// once tell for a name absent or a regular file that is not the source; a file that came since
// is found by the install.
bool NameTaken(const Folder& reserve, const std::string& name, const struct stat& source,
               const ReserveNames& names) {
  const ReserveNames::Found listed = names.Find(name);
  if (listed.kind == ReserveNames::Kind::Absent) return false;
  if (listed.kind == ReserveNames::Kind::RegularFile && listed.inode != source.st_ino) return true;
  struct stat status {};
  if (fstatat(reserve.Handle(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    FailWriting(errno);
  }
  if (S_ISLNK(status.st_mode) && fstatat(reserve.Handle(), name.c_str(), &status, 0) != 0) {
    return true;
  }
  if (status.st_dev == source.st_dev && status.st_ino == source.st_ino) {
    throw Error(Operation::WriteCopy, {}, SameFile);
  }
  return true;
}

// Gives output, begun with the permission bits begun, the source's bytes and permission bits,
// and returns the source's stamp once it has proved unchanged since source was taken. The times
// come at installing.
FileStamp FillCopy(int input, const struct stat& source, int output, mode_t begun,
                   CopiedContent& content, const ReserveFacts& facts) {
  content = CopyContent(input, output, source);
  CopyAccess(input, output, source, facts, begun);
  const FileStamp after = StampOf(StatusOf(input));
  if (after != StampOf(source)) FailSourceChanged();
  return after;
}

// The group the pass's first copy got says what group every new file of the folder gets.
void LearnNewFilesGroup(int output, ReserveFacts& facts) {
  if (facts.newFilesGroup) return;
  struct stat status {};
  if (fstat(output, &status) == 0) facts.newFilesGroup = status.st_gid;
}

std::unique_ptr<PreparedCopy> PrepareCopyOf(const Folder& sourceFolder, const std::string& name,
                                            const Folder& reserve, ReservePass& pass) {
  Source source = OpenSource(sourceFolder, name);
  const struct stat& status = source.status;
  if (!reserve.IsOpen()) throw WithOperation(*reserve.Failure(), Operation::WriteCopy);
  const bool replacing = NameTaken(reserve, name, status, pass.names);
  const mode_t begun = NewCopyPermissions(status, pass.facts);
  std::unique_ptr<PreparedCopy> copy;
  try {
    copy.reset(new PreparedCopy{
        name, replacing, TemporaryFile(reserve, begun), {}, status.st_mtim, {}});
  } catch (const Error& error) {
    throw WithOperation(error, Operation::WriteCopy);
  }
  LearnNewFilesGroup(copy->file.Handle(), pass.facts);
  copy->source =
      FillCopy(source.input.Get(), status, copy->file.Handle(), begun, copy->content, pass.facts);
  LetGo(source);
  return copy;
}

}  // namespace

// What failed is told for the source's path or the copy's, as its operation says.
std::unique_ptr<PreparedCopy> PrepareCopy(const Folder& source, const std::string& name,
                                          const Folder& reserve, ReservePass& pass) {
  try {
    return PrepareCopyOf(source, name, reserve, pass);
  } catch (const NotRegularFile&) {
    throw NotRegularFile(JoinPath(source.Path(), name));
  } catch (const Error& error) {
    if (!error.Path().empty()) throw;
    const Folder& side = error.Op() == Operation::ReadSource ? source : reserve;
    throw WithPath(error, JoinPath(side.Path(), name));
  }
}

}  // namespace platform
