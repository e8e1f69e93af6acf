#include "platform/reserve_storage.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/linux/batch_flusher.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/folder_reader.h"
#include "platform/linux/prepared_copy.h"
#include "platform/linux/replaced_copies.h"
#include "platform/linux/reserve_pass.h"
#include "platform/linux/stamp_of.h"
#include "platform/paths.h"
#include "platform/temporary_file.h"

namespace platform {

namespace {

// How many files the process has open now; a guess where /proc cannot tell.
rlim_t OpenFiles() {
  const Folder fds = Folder::Open("/proc/self/fd");
  rlim_t count = 0;
  if (ReadFolder(fds, [&](const dirent&) { ++count; }) != 0 && count == 0) return 16;
  return count > 2 ? count - 2 : 0;  // the folder's own and its stream's
}

// The limit on open files as it stands: the program raised it, where it could, at its start.
rlimit OpenFileLimit() {
  rlimit now{};
  return getrlimit(RLIMIT_NOFILE, &now) == 0 ? now : rlimit{RLIM_INFINITY, RLIM_INFINITY};
}

std::size_t OpenFileRoom() {
  const rlimit limit = OpenFileLimit();
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  const rlim_t open = OpenFiles();
  return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
}

// Within the coarsest granularity of file times (FAT's 2 s) the time was kept.
bool KeptModified(const struct stat& copy, const timespec& modified) {
  const time_t apart = copy.st_mtim.tv_sec - modified.tv_sec;
  return apart >= -2 && apart <= 2;
}

class LinuxStorage final : public ReserveStorage {
 public:
  explicit LinuxStorage(const Folder& reserve)
      : reserve_(reserve), flusher_(reserve), replaced_(reserve) {}

  bool NamesDifferingInCaseAreOne() override {
    return platform::NamesDifferingInCaseAreOne(reserve_);
  }

  const StorageFacts& Facts() override {
    Pass();
    return facts_;
  }

  std::vector<StampPair> StampPairs(const Folder& source, std::span<const std::string> names,
                                    std::span<const FileStamp> expectedSources) override {
    return platform::StampPairs(source, reserve_, names, expectedSources);
  }

  std::unique_ptr<SourceFile> OpenSource(const Folder& source, const std::string& name) override {
    return platform::OpenSource(source, name);
  }

  Standing WhatStands(const std::string& name, const SourceFile& source) override {
    return platform::WhatStands(reserve_, name, source, Pass().names);
  }

  std::unique_ptr<PreparedCopy> WriteCopy(std::unique_ptr<SourceFile> source,
                                          const std::string& name, bool replacing,
                                          bool closedBeforeInstall) override {
    return platform::WriteCopy(std::move(source), name, replacing, closedBeforeInstall, reserve_,
                               Pass());
  }

  void StartFlush(std::vector<PreparedCopy*> copies) override {
    flusher_.Start(std::move(copies), Pass().facts.local);
  }

  void FinishFlush() override { flusher_.Finish(); }

  void CloseCopy(PreparedCopy& copy) override;

  InstalledCopy Install(std::unique_ptr<PreparedCopy> copy, bool holdReplaced) override;

  void ReleaseReplaced(std::size_t most) override { replaced_.Release(most); }

  std::optional<Error> FinishReleases() override { return replaced_.Drain(); }

  std::optional<Error> FlushFolder() override {
    if (fsync(reserve_.Handle()) == 0) return std::nullopt;
    return Error(Operation::FlushFolder, reserve_.Path(), errno);
  }

  bool LacksRoom(const Error& failure) const override {
    switch (failure.Code()) {
      case ENOSPC:
      case EDQUOT:
      case EMFILE:
      case ENFILE:
        return true;
      default:
        return false;
    }
  }

 private:
  ReservePass& Pass();
  FileDescriptor HoldReplaced(const TemporaryCopy& copy) const;
  std::optional<FileStamp> SeeOpen(const TemporaryCopy& copy) const;
  std::optional<FileStamp> SeeByName(const TemporaryCopy& copy) const;
  std::optional<unsigned> KeepNoWider(const TemporaryCopy& copy) const;
  std::optional<FileStamp> SeeClosed(std::optional<FileStamp> seen, const std::string& name) const;

  const Folder& reserve_;
  std::optional<ReservePass> pass_;  // learned at the first look
  StorageFacts facts_;
  BatchFlusher flusher_;
  ReplacedCopies replaced_;
};

ReservePass& LinuxStorage::Pass() {
  if (!pass_) {
    pass_.emplace(reserve_);
    facts_ = {pass_->facts.kind, true, pass_->facts.discards, OpenFileRoom()};
  }
  return *pass_;
}

// Once closed, the temporary is seen by its name, as the storage keeps it.
void LinuxStorage::CloseCopy(PreparedCopy& prepared) {
  TemporaryCopy& copy = static_cast<TemporaryCopy&>(prepared);
  try {
    copy.file.Close();
  } catch (const Error& failure) {
    throw Error(Operation::FlushCopy, JoinPath(reserve_.Path(), copy.name), failure.Code());
  }
  struct stat status {};
  if (fstatat(reserve_.Handle(), copy.file.TemporaryName().c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
      0) {
    copy.closed = StampOf(status);
  }
}

// The copy's bytes are on the storage and its time is given: it takes its place.
// A copy not seen now, or whose time will not hold, is still installed; it is just not trusted by
// the next pass.
InstalledCopy LinuxStorage::Install(std::unique_ptr<PreparedCopy> prepared, bool holdReplaced) {
  std::unique_ptr<TemporaryCopy> copy(static_cast<TemporaryCopy*>(prepared.release()));
  FileDescriptor old = holdReplaced ? HoldReplaced(*copy) : FileDescriptor();
  try {
    copy->file.InstallAs(copy->name, copy->replacing);
  } catch (const Error& failure) {
    throw WithOperation(
        failure.Path().empty() ? WithPath(failure, JoinPath(reserve_.Path(), copy->name)) : failure,
        Operation::InstallCopy);
  }
  if (old.IsOpen()) replaced_.Keep(std::move(old), copy->name);
  if (copy->file.Handle() == NoHandle) {
    const std::optional<unsigned> permissions = KeepNoWider(*copy);
    return {SeeByName(*copy), permissions};
  }
  std::optional<FileStamp> seen = SeeOpen(*copy);
  const std::string name = std::move(copy->name);
  copy.reset();
  return {SeeClosed(std::move(seen), name), std::nullopt};
}

// The permission bits the installed copy shows, once given again where they showed wider than
// the source's: an SMB share shows a name beginning with a dot hidden, which it tells as others'
// right to execute, and so did the temporary. The very file closed is opened again for that.
std::optional<unsigned> LinuxStorage::KeepNoWider(const TemporaryCopy& copy) const {
  constexpr mode_t PermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;
  struct stat status {};
  if (fstatat(reserve_.Handle(), copy.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  const mode_t source = copy.sourcePermissions.value_or(PermissionBits);
  if ((status.st_mode & PermissionBits & ~source) == 0 || !copy.closed) {
    return status.st_mode & PermissionBits;
  }
  const FileDescriptor file(openat(reserve_.Handle(), copy.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.IsOpen() && fstat(file.Get(), &status) == 0 && StampOf(status).SameFile(*copy.closed)) {
    fchmod(file.Get(), status.st_mode & source & PermissionBits);
    fstat(file.Get(), &status);
  }
  return status.st_mode & PermissionBits;
}

// Installing changed the copy's change time, and fusefat gives a renamed file the time of the
// rename: where the time did not hold, it is given again.
std::optional<FileStamp> LinuxStorage::SeeOpen(const TemporaryCopy& copy) const {
  const int fd = copy.file.Handle();
  const bool local = pass_ && pass_->facts.local;
  struct stat status {};
  if (fstat(fd, &status) == 0 &&
      (KeptModified(status, copy.modified) ||
       (GiveModified(fd, copy.modified, !local) && fstat(fd, &status) == 0 &&
        KeptModified(status, copy.modified)))) {
    return StampOf(status);
  }
  return std::nullopt;
}

// A copy closed before it was installed, seen by its name, and trusted only as the very file
// closed; its time is given again by name where the rename moved it, with its access time, as
// some FUSE drivers ignore a modification time given alone.
std::optional<FileStamp> LinuxStorage::SeeByName(const TemporaryCopy& copy) const {
  if (!copy.closed) return std::nullopt;
  struct stat status {};
  const auto seen = [&] {
    return fstatat(reserve_.Handle(), copy.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && StampOf(status).SameFile(*copy.closed);
  };
  if (!seen()) return std::nullopt;
  if (!KeptModified(status, copy.modified)) {
    const timespec times[2] = {status.st_atim, copy.modified};
    if (utimensat(reserve_.Handle(), copy.name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
        !seen() || !KeptModified(status, copy.modified)) {
      return std::nullopt;
    }
  }
  return StampOf(status);
}

// Only a regular file, as the reserve was read at the start: what stands there now is held by a
// handle that opens nothing, whatever it is.
FileDescriptor LinuxStorage::HoldReplaced(const TemporaryCopy& copy) const {
  if (!copy.replacing || !pass_ ||
      pass_->names.Find(copy.name).kind != ReserveNames::Kind::RegularFile) {
    return FileDescriptor();
  }
  return replaced_.Hold(copy.name);
}

// ntfs-3g moves a file's change time when the file is closed: the copy is seen again, by name,
// once closed, as the next pass will see it. A local disk filesystem moves nothing then.
std::optional<FileStamp> LinuxStorage::SeeClosed(std::optional<FileStamp> seen,
                                                 const std::string& name) const {
  if (!seen || (pass_ && pass_->facts.local)) return seen;
  const std::optional<FileStamp> named = RegularFileStamp(reserve_, name, Links::NotFollowed);
  if (!named || !named->SameFile(*seen)) return std::nullopt;
  return named;
}

}  // namespace

std::unique_ptr<ReserveStorage> OpenReserveStorage(const Folder& reserve) {
  return std::make_unique<LinuxStorage>(reserve);
}

}  // namespace platform
