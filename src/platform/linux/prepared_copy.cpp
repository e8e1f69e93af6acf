#include "platform/linux/prepared_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/linux/stamp_of.h"
#include "platform/paths.h"

namespace platform {

namespace {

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

// Root reads everything, so a link planted by one user must not hand another's file to the
// reserve: as the kernel's protected links do, root follows a link only to a file of the link's
// owner. The owner is that of the link found, and what it leads to is judged by its own owner, so
// whatever was swapped in meanwhile is never judged by a better one.
void LocateAsRoot(int folder, const std::string& name, OpenedSource& found) {
  found.judged = Locate(folder, name, O_NOFOLLOW);
  found.status = StatusOf(found.judged.Get());
  if (!S_ISLNK(found.status.st_mode)) return;
  const uid_t linkOwner = found.status.st_uid;
  found.judged = Locate(folder, name, 0);
  found.status = StatusOf(found.judged.Get());
  if (S_ISREG(found.status.st_mode) && found.status.st_uid != linkOwner) {
    throw Error(Operation::ReadSource, {}, ForeignLinkTarget);
  }
}

// The very file judged is opened: no name is looked up again, so nothing swapped in under the
// name since can be opened. Its status as judged stands for the file opened, since it is the
// same file, and a change since is caught by the check after copying.
std::unique_ptr<SourceFile> OpenJudged(const Folder& folder, const std::string& name) {
  if (!folder.IsOpen()) throw WithOperation(*folder.Failure(), Operation::ReadSource);
  static const bool root = geteuid() == 0;
  auto source = std::make_unique<OpenedSource>();
  source->folder = &folder;
  if (root) {
    LocateAsRoot(folder.Handle(), name, *source);
  } else {
    source->judged = Locate(folder.Handle(), name, 0);
    source->status = StatusOf(source->judged.Get());
  }
  source->regular = S_ISREG(source->status.st_mode);
  if (!source->regular) return source;
  source->stamp = StampOf(source->status);
  const std::string self = "/proc/self/fd/" + std::to_string(source->judged.Get());
  source->input = FileDescriptor(open(self.c_str(), SourceFlags));
  if (!source->input.IsOpen()) FailReading(errno);
  return source;
}

// The handle judged and the file opened from it are mostly neighbours, closed in one call;
// otherwise, or where that call is missing, each is closed on its own as it goes.
void Close(OpenedSource& source) {
  const int low = std::min(source.judged.Get(), source.input.Get());
  const int high = std::max(source.judged.Get(), source.input.Get());
  if (high != low + 1 || close_range(low, high, 0) != 0) return;
  source.judged.Forget();
  source.input.Forget();
}

// Gives output, begun with the permission bits begun, the source's bytes and permission bits,
// and returns the source's stamp as it stands once copied. The times come at installing.
FileStamp FillCopy(int input, const struct stat& source, int output, mode_t begun,
                   CopiedContent& content, const ReserveFacts& facts) {
  content = CopyContent(input, output, source);
  CopyAccess(input, output, source, facts, begun);
  return StampOf(StatusOf(input));
}

// The group the pass's first copy got says what group every new file of the folder gets.
void LearnNewFilesGroup(int output, ReserveFacts& facts) {
  if (facts.newFilesGroup) return;
  struct stat status {};
  if (fstat(output, &status) == 0) facts.newFilesGroup = status.st_gid;
}

// What failed is told for the source's path or the copy's, as its operation says.
template <typename Step>
auto OnItsSide(const Folder& source, const Folder& reserve, const std::string& name, Step step) {
  try {
    return step();
  } catch (const Error& error) {
    if (!error.Path().empty()) throw;
    const Folder& side = error.Op() == Operation::ReadSource ? source : reserve;
    throw WithPath(error, JoinPath(side.Path(), name));
  }
}

// sshfs tells any failure of its server as EPERM, an sftp server out of open files among them:
// on a share, that says nothing of the reserve folder's permissions.
Error CreateFailure(const Error& error, const ReserveFacts& facts) {
  if (facts.kind != StorageKind::NetworkShare || error.Code() != EPERM) {
    return WithOperation(error, Operation::CreateCopy);
  }
  return Error(Operation::CreateCopy, error.Path(),
               "the share's server refused a new file (" + std::string(error.what()) + ")");
}

}  // namespace

std::unique_ptr<SourceFile> OpenSource(const Folder& source, const std::string& name) {
  return OnItsSide(source, source, name, [&] { return OpenJudged(source, name); });
}

// Whether anything, a dangling link included, stands under name in reserve, and whether that is
// the source itself, directly or through a link. The names read once tell for a name absent or a
// regular file that is not the source; a file that came since is found by the install.
Standing WhatStands(const Folder& reserve, const std::string& name, const SourceFile& source,
                    const ReserveNames& names) {
  if (!reserve.IsOpen()) throw WithOperation(*reserve.Failure(), Operation::WriteCopy);
  const struct stat& judged = static_cast<const OpenedSource&>(source).status;
  const ReserveNames::Found listed = names.Find(name);
  if (listed.kind == ReserveNames::Kind::Absent) return Standing::Nothing;
  if (listed.kind == ReserveNames::Kind::RegularFile && listed.inode != judged.st_ino) {
    return Standing::Other;
  }
  struct stat status {};
  if (fstatat(reserve.Handle(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Standing::Nothing;
    throw Error(Operation::WriteCopy, JoinPath(reserve.Path(), name), errno);
  }
  if (S_ISLNK(status.st_mode) && fstatat(reserve.Handle(), name.c_str(), &status, 0) != 0) {
    return Standing::Other;
  }
  return status.st_dev == judged.st_dev && status.st_ino == judged.st_ino ? Standing::TheSource
                                                                          : Standing::Other;
}

std::unique_ptr<PreparedCopy> WriteCopy(std::unique_ptr<SourceFile> file, const std::string& name,
                                        bool replacing, bool named, const Folder& reserve,
                                        ReservePass& pass) {
  OpenedSource& source = static_cast<OpenedSource&>(*file);
  return OnItsSide(*source.folder, reserve, name, [&] {
    const struct stat& status = source.status;
    const mode_t begun = NewCopyPermissions(status, pass.facts);
    std::unique_ptr<TemporaryCopy> copy;
    try {
      copy = std::make_unique<TemporaryCopy>(reserve, begun, named);
    } catch (const Error& error) {
      throw CreateFailure(error, pass.facts);
    }
    copy->name = name;
    copy->replacing = replacing;
    copy->sourcePermissions = status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    copy->modified = status.st_mtim;
    LearnNewFilesGroup(copy->file.Handle(), pass.facts);
    copy->sourceAfter =
        FillCopy(source.input.Get(), status, copy->file.Handle(), begun, copy->content, pass.facts);
    if (copy->content.how == ContentCopy::Written) copy->written = copy->content.length;
    Close(source);
    return std::unique_ptr<PreparedCopy>(std::move(copy));
  });
}

}  // namespace platform
