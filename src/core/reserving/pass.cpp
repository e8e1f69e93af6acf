#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/reserving/listing.h"
#include "core/reserving/pass_copies.h"
#include "core/reserving/reserving.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/folder_turn.h"
#include "platform/reserve_storage.h"
#include "platform/temporary_file.h"

namespace reserving {

namespace {

// Opens the reserve folder for the rest of the pass, creating it only when it is missing: one
// that cannot be reached, as on a share that stopped answering, is reported rather than made
// again in the bare folder the share leaves when it goes. A folder that cannot be opened could
// not be created for the copies either.
platform::Folder OpenReserveFolder(const std::string& path) {
  // An empty path would open the current folder; it names none, so making it fails instead.
  if (!path.empty()) {
    platform::Folder found = platform::Folder::OpenToWrite(path);
    if (found.IsOpen()) return found;
    if (!platform::IsMissing(*found.Failure()))
      throw platform::WithOperation(*found.Failure(), platform::Operation::CreateFolder);
  }
  platform::CreateFolder(path);
  platform::Folder made = platform::Folder::OpenToWrite(path);
  if (!made.IsOpen())
    throw platform::WithOperation(*made.Failure(), platform::Operation::CreateFolder);
  return made;
}

}  // namespace

Reserver::Reserver(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}

PassSummary Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                              const std::string& extensions, const OutcomeSink& onOutcome,
                              const WhenHeld& whenHeld) {
  FileList fileList;
  return RunPass(sourcePath, reservePath, extensions, fileList, onOutcome, whenHeld);
}

PassSummary Reserver::RunPass(const std::string& sourcePath, const std::string& reservePath,
                              const std::string& extensions, FileList& fileList,
                              const OutcomeSink& onOutcome, const WhenHeld& whenHeld) {
  const platform::Folder sourceFolder = platform::Folder::Open(sourcePath);
  const std::vector<std::string> fields = SplitFields(extensions);
  const auto list = [&] {
    knownCopies_.BeginPass(sourcePath, reservePath, clock_());
    // The last pass's list goes first, so that a pass never holds two lists of a large folder.
    fileList = FileList();
    Listing listing = ListSource(sourceFolder, sourcePath, fields);
    fileList = std::move(listing.paths);
    lastPass_ = {std::move(listing.failure)};
    return std::move(listing.firstListed);
  };
  std::vector<std::uint32_t> firstListed = list();
  const platform::Folder reserveFolder = OpenReserveFolder(reservePath);
  platform::FolderTurn turn(reserveFolder);
  if (turn.Now() == platform::FolderTurn::State::Busy) {
    if (!whenHeld.wait) {
      lastPass_.leftOut = true;
      return lastPass_;
    }
    if (whenHeld.onWait) whenHeld.onWait();
    turn.Wait();
    if (whenHeld.onWaitOver) whenHeld.onWaitOver();
    // What the source holds now, not what it held before the wait.
    firstListed = list();
  }
  // What runs now gone left; another run's copies under way stay, whether or not it takes turns.
  platform::RemoveStaleTemporaries(reserveFolder);
  const std::unique_ptr<platform::ReserveStorage> storage =
      platform::OpenReserveStorage(reserveFolder);
  std::optional<platform::Error> failure =
      PassCopies(fileList, firstListed, sourceFolder, reserveFolder, *storage, knownCopies_,
                 onOutcome)
          .Run();
  // The copies made stand, and are remembered, whatever happened to the reserve folder after.
  knownCopies_.EndPass();
  if (failure) throw std::move(*failure);
  return lastPass_;
}

}  // namespace reserving
