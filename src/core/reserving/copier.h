#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"
#include "platform/reserve_storage.h"

namespace reserving {

struct CopyResult {
  bool copied = false;
  bool skipped = false;                     // not copied because the entry is no regular file
  std::optional<platform::Error> failure;   // why not copied (or skipped)
  platform::FileStamp source;               // the source as it was while copied
  std::optional<platform::FileStamp> copy;  // the installed copy as it stands, when seen
};

// How copies into the reserve are gathered into batches, chosen by what its storage is.
struct CopyPolicy {
  std::size_t batchCopies;   // each keeps its file open until installed
  std::int64_t batchBytes;   // written, waiting to reach the storage
  std::size_t batchEntries;  // skipped ones included
  bool flushWhileCopying;    // a batch is flushed while the next one is copied
  bool holdReplaced;         // replaced copies are held, to be closed later on other threads
  // Each copy is closed, and its close checked, before it is installed; its permissions are read
  // back once installed.
  bool closeBeforeInstall;
  // Any failure to make a copy's file while copies wait is met by installing them first.
  bool retryFailedCreates;
};

// A local disk and a removable one take copies in batches as large as the room for open files
// allows; a network share, in small batches of copies each closed before it is installed.
CopyPolicy PolicyFor(const platform::StorageFacts& facts);

// Copies files of a source folder into a reserve folder under the same names. A copy takes the
// place of whatever stood under its name only once it is complete and its bytes are on the
// reserve's storage with no error reported by it. A copy that fails, because the source is not a
// regular file, is the copy's place itself, changes while being copied, or for any other reason,
// leaves its place as it was and no temporary file behind.
//
// Copies are made durable a batch at a time, so that many copies can share one flush. Every entry
// given is reported through onDone, in the order given, once its copy is installed or has failed.
class Copier {
 public:
  // result is nullptr for an entry given by Skip.
  using OnDone = std::function<void(std::size_t entry, const CopyResult* result)>;

  Copier(const platform::Folder& reserve, platform::ReserveStorage& storage, OnDone onDone);
  // Over the platform's own storage for reserve.
  Copier(const platform::Folder& reserve, OnDone onDone);
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;
  // Copies not installed yet are dropped, leaving nothing behind; the entries of those installed
  // are still made durable.
  ~Copier();

  // Copies the entry called name in source; a name is given once.
  void Copy(std::size_t entry, const platform::Folder& source, const std::string& name);

  // An entry with nothing to copy, reported in its turn.
  void Skip(std::size_t entry);

  // Installs every copy still waiting, then makes the reserve folder's entries durable.
  // Returns why the reserve folder could not be made durable, if it could not, or else why a
  // copy that was replaced could not be released.
  [[nodiscard]] std::optional<platform::Error> Finish();

 private:
  struct Waiting {
    std::size_t entry;
    bool skipped;
    CopyResult result;
    std::unique_ptr<platform::PreparedCopy> copy;  // none once it failed
  };
  struct Batch {
    std::vector<Waiting> entries;
    std::size_t copies = 0;
    std::int64_t written = 0;
  };

  std::unique_ptr<platform::PreparedCopy> Prepare(const platform::Folder& source,
                                                  const std::string& name, CopyResult& result);
  bool Idle() const { return filling_.entries.empty() && !flushing_; }
  void HandOver();
  Batch TakeFlushed();
  void InstallAll();
  void InstallAndReport(Batch& batch);
  void Install(Waiting& waiting);
  void Close(platform::PreparedCopy& copy);
  bool Retries(const platform::Error& failure) const;

  const platform::Folder& reserve_;
  std::unique_ptr<platform::ReserveStorage> owned_;
  platform::ReserveStorage& storage_;
  OnDone onDone_;
  std::optional<CopyPolicy> policy_;  // chosen at the first copy
  Batch filling_;
  std::optional<Batch> flushing_;  // with the storage's flush
  bool installed_ = false;         // since the reserve folder was last made durable
};

}  // namespace reserving
