#include "platform/durable_copies.h"

#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/temporary_file.h"
#include "platform/windows/file_info.h"
#include "platform/windows/unique_handle.h"

namespace platform {

namespace {

constexpr char SameFile[] = "source and destination are the same file";
constexpr char SourceChanged[] = "source changed while being copied";
constexpr char NotRegularFile[] = "not a regular file";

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
  [[noreturn]] void Fail(const char* words) const { throw Error(operation, path, words); }
};

class Skipped : public Error {
 public:
  explicit Skipped(std::string path)
      : Error(Operation::ReadSource, std::move(path), NotRegularFile) {}
};

// Folders are opened too, to be told apart; links are followed to what they name.
UniqueHandle OpenSource(const Side& source, const std::wstring& path) {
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

void CopyBytes(const Side& source, HANDLE input, const Side& reserve, TemporaryFile& output) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
      source.Fail(GetLastError());
    }
    if (count == 0) return;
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

// Installing flushes the copy first: a failure of either is the install's.
void Install(TemporaryFile& output, const std::string& name, bool replacing) {
  try {
    output.InstallAs(name, replacing);
  } catch (const Error& error) {
    throw WithOperation(error, Operation::InstallCopy);
  }
}

CopyResult CopyOne(const Folder& source, const std::string& name, const Folder& reserve) {
  const Side sourceSide{Operation::ReadSource, JoinPath(source.Path(), name)};
  const Side reserveSide{Operation::WriteCopy, JoinPath(reserve.Path(), name)};
  if (!source.IsOpen()) throw WithOperation(*source.Failure(), Operation::ReadSource);
  const UniqueHandle input = OpenSource(sourceSide, SystemPathIn(source, name));
  const FileInfo before = InfoOrFail(sourceSide, input.Get());
  if (!IsRegularFile(before.attributes)) throw Skipped(sourceSide.path);
  if (!reserve.IsOpen()) throw WithOperation(*reserve.Failure(), Operation::WriteCopy);
  const std::optional<FileStamp> old = RegularFileStamp(reserve, name, Links::Follow);
  if (old && old->SameFile(before.stamp)) reserveSide.Fail(SameFile);

  CopyResult result;
  std::optional<FileInfo> written;
  {
    std::optional<TemporaryFile> output;
    try {
      output.emplace(reserve);
    } catch (const Error& error) {
      throw WithOperation(error, Operation::WriteCopy);
    }
    CopyBytes(sourceSide, input.Get(), reserveSide, *output);
    const FileInfo after = InfoOrFail(sourceSide, input.Get());
    if (after.stamp != before.stamp) sourceSide.Fail(SourceChanged);
    GiveTimesAndAttributes(reserveSide, output->Handle(), before.basic);
    written = InfoOf(output->Handle());
    Install(*output, name, old.has_value());
  }
  result.copied = true;
  result.source = before.stamp;
  result.copy = InstalledStamp(reserve, name, written);
  return result;
}

}  // namespace

// Every copy is made durable on its own as it is installed (TemporaryFile::InstallAs), so onDone
// hears of each at once.
struct DurableCopies::Window {
  const Folder& reserve;
  OnDone onDone;
};

DurableCopies::DurableCopies(const Folder& reserve, OnDone onDone)
    : window_(new Window{reserve, std::move(onDone)}) {}

DurableCopies::~DurableCopies() = default;

void DurableCopies::Copy(std::size_t entry, const Folder& source, const std::string& name) {
  CopyResult result;
  try {
    result = CopyOne(source, name, window_->reserve);
  } catch (const Skipped& skipped) {
    result.skipped = true;
    result.failure = skipped;
  } catch (const Error& failure) {
    result.failure = failure;
  }
  window_->onDone(entry, &result);
}

void DurableCopies::Pass(std::size_t entry) { window_->onDone(entry, nullptr); }

std::optional<Error> DurableCopies::Finish() { return std::nullopt; }

}  // namespace platform
