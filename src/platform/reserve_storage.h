#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"

namespace platform {

// Where a reserve folder's storage is, as far as the choice of how to copy into it goes.
enum class StorageKind {
  LocalDisk,
  Removable,     // a stick or disk with a filesystem of its own (FAT, exFAT, NTFS)
  NetworkShare,  // reached through a server, which may hold every open file open itself
};

// What the storage of a reserve folder is, as far as the choice of how to copy into it goes.
struct StorageFacts {
  StorageKind kind = StorageKind::LocalDisk;
  // One flush makes a whole batch of copies durable (Linux: syncfs), where otherwise each copy
  // is flushed on its own.
  bool flushesBatches = false;
  // Mounted to discard freed blocks at once: freeing a replaced copy waits for the storage.
  bool freesWaitForDiscards = false;
  // How many more files the process may open now.
  std::size_t openFileRoom = 0;
  // What the stamps of copies there prove.
  StampFacts stamps;
};

// The words for what the rules of a copy refuse, the same on every platform.
inline constexpr char NotRegularFileWords[] = "not a regular file";
inline constexpr char SameFileWords[] = "source and destination are the same file";
inline constexpr char SourceChangedWords[] = "source changed while being copied";
inline constexpr char TemporaryNameWords[] = "named as this program's temporary files are";

// A file that reports size 0 (files of /proc and the like) is read to its end, yet no further than
// this: such files hold a few MiB at most, and one without end (/proc/self/pagemap) must not fill
// the reserve.
inline constexpr std::int64_t UnsizedFileBound = std::int64_t{64} << 20;
inline constexpr char UnsizedFileTooLongWords[] =
    "it reports size 0 yet holds more than 64 MiB, the most read from such a file";

// What stands under a copy's name in the reserve folder, links followed.
enum class Standing {
  Nothing,
  Other,
  TheSource,  // the very file to copy, under its own name or through a link
};

// A source opened to be copied, as it was judged once opened.
struct SourceFile {
  virtual ~SourceFile() = default;
  bool regular = false;  // a regular file: no folder, link to one, FIFO, socket or device
  FileStamp stamp;
};

// A complete copy in a temporary file of the reserve folder, not installed yet; dropped, it
// leaves nothing behind.
struct PreparedCopy {
  virtual ~PreparedCopy() = default;
  std::string name;
  bool replacing = false;        // something stood under name when the copy began
  FileStamp sourceAfter;         // the source as it stood once copied
  std::int64_t written = 0;      // bytes written that may still wait to reach the storage
  std::optional<Error> failure;  // why its flush could not prove it stored
  std::optional<unsigned> sourcePermissions;  // where files have them
};

// A copy as it stands once installed.
struct InstalledCopy {
  std::optional<FileStamp> stamp;  // where it can be trusted
  // The permission bits the storage shows, for a copy closed before it was installed.
  std::optional<unsigned> permissions;
};

// The small steps a pass takes to copy into one reserve folder, as each platform takes them.
// Each step throws Error, for the path of the side it failed on, unless it says otherwise.
class ReserveStorage {
 public:
  virtual ~ReserveStorage() = default;

  // Whether the folder takes names that differ only in case for one name.
  virtual bool NamesDifferingInCaseAreOne() = 0;
  // Learned at the first look, once per pass.
  virtual const StorageFacts& Facts() = 0;
  // StampPairOf for every names[i] and expectedSources[i].
  virtual std::vector<StampPair> StampPairs(const Folder& source,
                                            std::span<const std::string> names,
                                            std::span<const FileStamp> expectedSources) = 0;

  // Opens the entry called name in source and judges what it is; a link is followed to a regular
  // file, except, when running as root, to a file of another owner than the link's. Only a
  // regular file is opened for reading.
  virtual std::unique_ptr<SourceFile> OpenSource(const Folder& source, const std::string& name) = 0;
  virtual Standing WhatStands(const std::string& name, const SourceFile& source) = 0;
  // Copies the source's bytes, modification time and permissions (never set-id bits) into a
  // temporary file, and closes the source. A copy to be closed before it is installed
  // (CloseCopy) is given a temporary name, to be found by once closed. A failure to make the
  // temporary file is told as Operation::CreateCopy.
  virtual std::unique_ptr<PreparedCopy> WriteCopy(std::unique_ptr<SourceFile> source,
                                                  const std::string& name, bool replacing,
                                                  bool closedBeforeInstall) = 0;

  // Starts making the bytes of copies durable, on a thread of its own where the platform has one;
  // a copy that cannot be proved on the storage gets its failure. The copies stay untouched by the
  // caller until FinishFlush.
  virtual void StartFlush(std::vector<PreparedCopy*> copies) = 0;
  virtual void FinishFlush() = 0;

  // Closes a flushed copy written to be closed before it is installed, telling the close's error
  // (a share may write only then) as Operation::FlushCopy.
  virtual void CloseCopy(PreparedCopy& copy) = 0;

  // Gives a flushed copy its name, taking the place of whatever stands there (a link there is
  // replaced, not followed), and closes it. Where holdReplaced, the copy replaced is held open, to
  // be released later, rather than freed by the install. A copy closed before, which the storage
  // shows wider than its source's permissions (a share may change them at the rename), is given
  // them once more.
  virtual InstalledCopy Install(std::unique_ptr<PreparedCopy> copy, bool holdReplaced) = 0;
  // Hands the replaced copies held to be closed, waiting while more than `most` would be held.
  virtual void ReleaseReplaced(std::size_t most) = 0;
  // Waits until every replaced copy is closed; tells the first close that failed. Throws nothing.
  virtual std::optional<Error> FinishReleases() = 0;

  // Makes the folder's entries durable. Throws nothing.
  virtual std::optional<Error> FlushFolder() = 0;

  // Whether a failure comes of a lack of room on the storage or of open files, which installing
  // the copies waiting can make.
  virtual bool LacksRoom(const Error& failure) const = 0;
};

std::unique_ptr<ReserveStorage> OpenReserveStorage(const Folder& reserve);

}  // namespace platform
