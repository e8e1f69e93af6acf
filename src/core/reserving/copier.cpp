#include "core/reserving/copier.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/stop_signals.h"
#include "platform/temporary_names.h"

namespace reserving {

namespace {

using platform::Error;
using platform::Operation;

// A batch holds at most so many copies, so many bytes written, and so many entries in all (those
// skipped in their turn after a waiting copy). Two batches are open at once: one being copied, one
// being flushed; as many copies as a batch holds may be replaced copies being released.
constexpr std::size_t MostBatchCopies = 1024;
constexpr std::int64_t BatchBytes = std::int64_t{1} << 30;
constexpr std::size_t BatchEntries = 4096;
// Files a pass opens besides the batches': the source being read, a duplicate to close, a folder
// read for leftovers or names, the record of copies, and some to spare.
constexpr std::size_t OpenBesidesBatches = 8;

// A server may limit the files it holds open for a client (sftp-server to its soft limit, often
// 1,024), and every copy open on the share counts against it, besides those of other clients:
// a share's two batches keep so many open at most.
constexpr std::size_t MostShareOpenCopies = 32;

constexpr unsigned PermissionBits = 0777;

std::string InOctal(unsigned permissions) {
  char digits[8] = {'0'};
  const auto end = std::to_chars(digits + 1, digits + sizeof digits, permissions, 8).ptr;
  return std::string(digits, end);
}

// A share that keeps no permissions (rclone) shows every copy alike, however private its source.
// Such a copy stays: removing it would lose the reserve's only copy, the one it replaced gone
// already. It is not known as copied, though, so that every pass tells it again.
std::optional<Error> Wider(const platform::InstalledCopy& installed, std::optional<unsigned> source,
                           const std::string& path) {
  if (!installed.permissions || !source ||
      (*installed.permissions & ~*source & PermissionBits) == 0) {
    return std::nullopt;
  }
  return Error(Operation::InstallCopy, path,
               "the reserve folder keeps the copy open to more users than its source (" +
                   InOctal(*installed.permissions & PermissionBits) + " for " +
                   InOctal(*source & PermissionBits) + ")");
}

// As many copies as the room for open files leaves in each of two batches and among the replaced
// copies being released.
std::size_t BatchCopiesWithin(std::size_t openFileRoom) {
  if (openFileRoom <= OpenBesidesBatches + 3) return 1;
  return std::min(MostBatchCopies, (openFileRoom - OpenBesidesBatches) / 3);
}

}  // namespace

// Where each copy is flushed on its own, a batch buys nothing: each copy is installed and
// reported at once, as soon as it is made. A share may write a file only at its close, refuse to
// rename or remove a file still open (SMB), ignore the permissions given (rclone), and refuse new
// files with any error once its server holds too many open.
CopyPolicy PolicyFor(const platform::StorageFacts& facts) {
  const bool share = facts.kind == platform::StorageKind::NetworkShare;
  std::size_t copies = facts.flushesBatches ? BatchCopiesWithin(facts.openFileRoom) : 1;
  if (share) copies = std::min(copies, MostShareOpenCopies / 2);
  return {copies, BatchBytes, BatchEntries, facts.flushesBatches, facts.freesWaitForDiscards,
          share,  share};
}

Copier::Copier(const platform::Folder& reserve, platform::ReserveStorage& storage, OnDone onDone)
    : reserve_(reserve), storage_(storage), onDone_(std::move(onDone)) {}

Copier::Copier(const platform::Folder& reserve, OnDone onDone)
    : reserve_(reserve),
      owned_(platform::OpenReserveStorage(reserve)),
      storage_(*owned_),
      onDone_(std::move(onDone)) {}

// Left early (onDone or a step threw): the batch with the flush is waited for before its copies
// are dropped, and what the flush met then is the first failure's to tell, not this.
Copier::~Copier() {
  if (flushing_) {
    try {
      storage_.FinishFlush();
    } catch (...) {
    }
  }
  if (installed_) (void)storage_.FlushFolder();
}

// The rules every copy keeps, on every platform: only a regular file is copied, never onto
// itself, and only as it stood throughout the copy. An entry named as our own files are (most
// likely a temporary left in a folder that was a reserve itself) fails: its copy would be taken
// for a leftover or lock of ours, and a later pass would remove it as one; the failure tells the
// user, who may remove it or name it otherwise, rather than leaving it out unsaid.
std::unique_ptr<platform::PreparedCopy> Copier::Prepare(const platform::Folder& source,
                                                        const std::string& name,
                                                        CopyResult& result) {
  if (platform::IsNameOfOurs(name)) {
    result.failure = Error(Operation::ReadSource, platform::JoinPath(source.Path(), name),
                           platform::TemporaryNameWords);
    return nullptr;
  }
  std::unique_ptr<platform::SourceFile> file = storage_.OpenSource(source, name);
  if (!file->regular) {
    result.skipped = true;
    result.failure = Error(Operation::ReadSource, platform::JoinPath(source.Path(), name),
                           platform::NotRegularFileWords);
    return nullptr;
  }
  const platform::Standing standing = storage_.WhatStands(name, *file);
  if (standing == platform::Standing::TheSource) {
    throw Error(Operation::WriteCopy, platform::JoinPath(reserve_.Path(), name),
                platform::SameFileWords);
  }
  const platform::FileStamp judged = file->stamp;
  std::unique_ptr<platform::PreparedCopy> copy = storage_.WriteCopy(
      std::move(file), name, standing != platform::Standing::Nothing, policy_->closeBeforeInstall);
  if (copy->sourceAfter != judged) {
    throw Error(Operation::ReadSource, platform::JoinPath(source.Path(), name),
                platform::SourceChangedWords);
  }
  return copy;
}

// A lack of room or of open files, or on a share any failure to make a copy's file (its server's
// limits show as any error), is met again once, after installing the copies waiting, which
// releases their files and the old copies they replace.
bool Copier::Retries(const Error& failure) const {
  return storage_.LacksRoom(failure) ||
         (policy_->retryFailedCreates && failure.Op() == Operation::CreateCopy);
}

void Copier::Copy(std::size_t entry, const platform::Folder& source, const std::string& name) {
  if (!policy_) policy_ = PolicyFor(storage_.Facts());
  Waiting waiting{entry, false, {}, nullptr};
  for (bool again = false;; again = true) {
    try {
      waiting.copy = Prepare(source, name, waiting.result);
    } catch (const Error& failure) {
      if (!again && !Idle() && Retries(failure)) {
        InstallAll();
        continue;
      }
      waiting.result.failure = failure;
    }
    break;
  }
  if (!waiting.copy && Idle()) {
    onDone_(entry, &waiting.result);
    return;
  }
  if (waiting.copy) {
    ++filling_.copies;
    filling_.written += waiting.copy->written;
  }
  filling_.entries.push_back(std::move(waiting));
  if (filling_.copies >= policy_->batchCopies || filling_.written >= policy_->batchBytes ||
      filling_.entries.size() >= policy_->batchEntries) {
    HandOver();
  }
}

void Copier::Skip(std::size_t entry) {
  if (Idle()) {
    onDone_(entry, nullptr);
    return;
  }
  filling_.entries.push_back({entry, true, {}, nullptr});
  if (filling_.entries.size() >= policy_->batchEntries) HandOver();
}

// The folder is made durable before waiting for the replaced copies to be released.
std::optional<Error> Copier::Finish() {
  InstallAll();
  std::optional<Error> failure;
  if (installed_) {
    installed_ = false;
    failure = storage_.FlushFolder();
  }
  std::optional<Error> released = storage_.FinishReleases();
  return failure ? failure : released;
}

// The batch flushed before, if any, once its flush is over.
Copier::Batch Copier::TakeFlushed() {
  if (!flushing_) return {};
  storage_.FinishFlush();
  Batch done = std::move(*flushing_);
  flushing_.reset();
  return done;
}

// The storage starts on the filling batch while the one it flushed before is installed and
// reported here, in order, on the caller's thread.
void Copier::HandOver() {
  Batch flushed = TakeFlushed();
  flushing_ = std::exchange(filling_, {});
  std::vector<platform::PreparedCopy*> copies;
  copies.reserve(flushing_->copies);
  for (Waiting& waiting : flushing_->entries) {
    if (waiting.copy) copies.push_back(waiting.copy.get());
  }
  storage_.StartFlush(std::move(copies));
  InstallAndReport(flushed);
  if (!policy_->flushWhileCopying) {
    Batch now = TakeFlushed();
    InstallAndReport(now);
  }
}

// Every copy waiting, in both batches, is flushed, installed and reported.
void Copier::InstallAll() {
  if (!filling_.entries.empty()) HandOver();
  Batch last = TakeFlushed();
  InstallAndReport(last);
}

// Stop signals are held once for the whole batch, rather than for each copy's instant under a
// temporary name: a stop waits at most until the batch's entries are reported.
void Copier::InstallAndReport(Batch& batch) {
  if (batch.entries.empty()) return;
  const platform::StopSignalsHeld held;
  for (Waiting& waiting : batch.entries) {
    if (waiting.copy) Install(waiting);
    onDone_(waiting.entry, waiting.skipped ? nullptr : &waiting.result);
  }
  storage_.ReleaseReplaced(policy_->batchCopies);
}

// A copy whose flush or close could not prove it stored is dropped, and the old one stays.
void Copier::Install(Waiting& waiting) {
  std::unique_ptr<platform::PreparedCopy> copy = std::move(waiting.copy);
  if (!copy->failure && policy_->closeBeforeInstall) Close(*copy);
  if (copy->failure) {
    waiting.result.failure = std::move(copy->failure);
    return;
  }
  const platform::FileStamp source = copy->sourceAfter;
  const std::optional<unsigned> sourcePermissions = copy->sourcePermissions;
  const std::string path = platform::JoinPath(reserve_.Path(), copy->name);
  const bool holdReplaced = policy_->holdReplaced && copy->replacing;
  platform::InstalledCopy installed;
  try {
    installed = storage_.Install(std::move(copy), holdReplaced);
  } catch (const Error& failure) {
    waiting.result.failure = failure;
    return;
  }
  installed_ = true;
  if (const std::optional<Error> wider = Wider(installed, sourcePermissions, path)) {
    waiting.result.failure = wider;
    return;
  }
  waiting.result.copy = installed.stamp;
  waiting.result.copied = true;
  waiting.result.source = source;
}

void Copier::Close(platform::PreparedCopy& copy) {
  try {
    storage_.CloseCopy(copy);
  } catch (const Error& failure) {
    copy.failure = failure;
  }
}

}  // namespace reserving
