#include "platform/reserve_storage.h"

#include <windows.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/temporary_file.h"
#include "platform/windows/file_info.h"
#include "platform/windows/storage_kind.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/unique_handle.h"

namespace platform {

namespace {

// What the copy keeps of the source's attributes; the rest (compressed, encrypted, sparse...)
// belongs to the storage, and the reserve folder decides those as it decides the permissions.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A failure on one side of the copy, told with that side's path.
struct Side {
  Operation operation;
  std::string path;

  [[noreturn]] void Fail(DWORD error) const {
    throw Error(operation, path, static_cast<int>(error));
  }
};

struct OpenedSource : SourceFile {
  Side side;
  UniqueHandle input;
  FILE_BASIC_INFO basic{};
};

struct WrittenCopy : PreparedCopy {
  explicit WrittenCopy(const Folder& reserve) : file(reserve) {}
  TemporaryFile file;
  std::optional<FileInfo> written;  // the copy's identity, seen through its handle
};

// Folders are opened too, to be told apart; links are followed to what they name.
UniqueHandle OpenForReading(const Side& source, const std::wstring& path) {
  UniqueHandle input(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!input.IsOpen()) source.Fail(GetLastError());
  return input;
}

FileInfo InfoOrFail(const Side& side, HANDLE file) {
  const std::optional<FileInfo> info = InfoOf(file);
  if (!info) side.Fail(GetLastError());
  return *info;
}

// A source that reports size 0 may still hold bytes, and is read to its end, up to a bound of our
// own: one without end must not fill the reserve.
void CopyBytes(const Side& source, HANDLE input, std::int64_t reportedSize, const Side& reserve,
               TemporaryFile& output) {
  std::vector<char> buffer(1 << 20);
  std::int64_t copied = 0;
  for (;;) {
    DWORD count = 0;
    if (!Calls().readFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &count,
                          nullptr)) {
      source.Fail(GetLastError());
    }
    if (count == 0) return;
    copied += count;
    if (reportedSize == 0 && copied > UnsizedFileBound) {
      throw Error(Operation::ReadSource, source.path, UnsizedFileTooLongWords);
    }
    try {
      output.Write(std::string_view(buffer.data(), count));
    } catch (const Error& error) {
      reserve.Fail(static_cast<DWORD>(error.Code()));
    }
  }
}

// The source's times and attributes, set once the bytes are written: a write after it would
// move the last-write time again.
void GiveTimesAndAttributes(const Side& reserve, HANDLE output, const FILE_BASIC_INFO& source) {
  FILE_BASIC_INFO basic = source;
  basic.ChangeTime.QuadPart = 0;  // the system's own
  basic.FileAttributes = source.FileAttributes & KeptAttributes;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(output, FileBasicInfo, &basic, sizeof basic)) {
    reserve.Fail(GetLastError());
  }
}

// The stamp of the copy as it stands, by its name once its handle is closed (closing may still
// move its times), and trusted only when it names the very file written: the identity seen through
// that handle, taken before the rename, which changes neither volume nor file id (wine 8 cannot
// tell the volume through a handle whose file was renamed). Else the next pass copies again.
std::optional<FileStamp> InstalledStamp(const Folder& reserve, const std::string& name,
                                        const std::optional<FileInfo>& written) {
  if (!written) return std::nullopt;
  const std::optional<FileStamp> stamp = RegularFileStamp(reserve, name, Links::NotFollowed);
  if (!stamp || !stamp->SameFile(written->stamp)) return std::nullopt;
  return stamp;
}

// Each copy is flushed on its own, by FlushFileBuffers, so a batch of copies buys nothing.
class WindowsStorage final : public ReserveStorage {
 public:
  explicit WindowsStorage(const Folder& reserve) : reserve_(reserve) {}

  bool NamesDifferingInCaseAreOne() override {
    return platform::NamesDifferingInCaseAreOne(reserve_);
  }

  // Learned once, at the first look of the pass.
  const StorageFacts& Facts() override {
    if (!facts_) {
      facts_ = StorageFacts{KindOfStorage(reserve_), false, false,
                            std::numeric_limits<std::size_t>::max()};
    }
    return *facts_;
  }

  std::vector<StampPair> StampPairs(const Folder& source, std::span<const std::string> names,
                                    std::span<const FileStamp> expectedSources) override {
    return platform::StampPairs(source, reserve_, names, expectedSources);
  }

  std::unique_ptr<SourceFile> OpenSource(const Folder& source, const std::string& name) override {
    auto opened = std::make_unique<OpenedSource>();
    opened->side = {Operation::ReadSource, JoinPath(source.Path(), name)};
    if (!source.IsOpen()) throw WithOperation(*source.Failure(), Operation::ReadSource);
    opened->input = OpenForReading(opened->side, SystemPathIn(source, name));
    const FileInfo info = InfoOrFail(opened->side, opened->input.Get());
    opened->regular = IsRegularFile(info.attributes);
    opened->stamp = info.stamp;
    opened->basic = info.basic;
    return opened;
  }

  Standing WhatStands(const std::string& name, const SourceFile& source) override {
    if (!reserve_.IsOpen()) throw WithOperation(*reserve_.Failure(), Operation::WriteCopy);
    const std::optional<FileStamp> old = RegularFileStamp(reserve_, name, Links::Follow);
    if (!old) return Standing::Nothing;
    return old->SameFile(source.stamp) ? Standing::TheSource : Standing::Other;
  }

  std::unique_ptr<PreparedCopy> WriteCopy(std::unique_ptr<SourceFile> file, const std::string& name,
                                          bool replacing, bool) override {
    OpenedSource& source = static_cast<OpenedSource&>(*file);
    const Side reserveSide{Operation::WriteCopy, JoinPath(reserve_.Path(), name)};
    std::unique_ptr<WrittenCopy> copy;
    try {
      copy = std::make_unique<WrittenCopy>(reserve_);
    } catch (const Error& error) {
      throw WithOperation(error, Operation::CreateCopy);
    }
    copy->name = name;
    copy->replacing = replacing;
    CopyBytes(source.side, source.input.Get(), source.stamp.size, reserveSide, copy->file);
    copy->sourceAfter = InfoOrFail(source.side, source.input.Get()).stamp;
    GiveTimesAndAttributes(reserveSide, copy->file.Handle(), source.basic);
    copy->written = InfoOf(copy->file.Handle());
    return copy;
  }

  void StartFlush(std::vector<PreparedCopy*> copies) override {
    for (PreparedCopy* copy : copies) {
      if (!Calls().flushFileBuffers(static_cast<WrittenCopy&>(*copy).file.Handle())) {
        copy->failure = Error(Operation::FlushCopy, JoinPath(reserve_.Path(), copy->name),
                              static_cast<int>(GetLastError()));
      }
    }
  }

  void FinishFlush() override {}

  // A share may write only at the close, and a server may refuse to rename an open file.
  void CloseCopy(PreparedCopy& prepared) override {
    WrittenCopy& copy = static_cast<WrittenCopy&>(prepared);
    try {
      copy.file.Close();
    } catch (const Error& error) {
      throw Error(Operation::FlushCopy, JoinPath(reserve_.Path(), copy.name), error.Code());
    }
  }

  // The rename is written through (TemporaryFile::InstallAs).
  InstalledCopy Install(std::unique_ptr<PreparedCopy> prepared, bool) override {
    std::unique_ptr<WrittenCopy> copy(static_cast<WrittenCopy*>(prepared.release()));
    try {
      copy->file.InstallAs(copy->name, copy->replacing);
    } catch (const Error& error) {
      throw Error(Operation::InstallCopy, JoinPath(reserve_.Path(), copy->name), error.Code());
    }
    const std::string name = std::move(copy->name);
    const std::optional<FileInfo> written = std::move(copy->written);
    copy.reset();
    return {InstalledStamp(reserve_, name, written), std::nullopt};
  }

  void ReleaseReplaced(std::size_t) override {}

  std::optional<Error> FinishReleases() override { return std::nullopt; }

  std::optional<Error> FlushFolder() override { return std::nullopt; }

  bool LacksRoom(const Error& failure) const override {
    switch (failure.Code()) {
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
      case ERROR_TOO_MANY_OPEN_FILES:
        return true;
      default:
        return false;
    }
  }

 private:
  const Folder& reserve_;
  std::optional<StorageFacts> facts_;
};

}  // namespace

std::unique_ptr<ReserveStorage> OpenReserveStorage(const Folder& reserve) {
  return std::make_unique<WindowsStorage>(reserve);
}

}  // namespace platform
