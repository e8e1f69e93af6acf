#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reserving/known_copies.h"
#include "core/text/fields.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/folder.h"

namespace reserving {

// Full paths found by the searches of a pass, in the order they were found.
using FileList = std::vector<std::string>;

enum class EntryStatus {
  Copied,
  Unchanged,
  Skipped,  // no regular file: a folder, FIFO, socket or device; nothing to copy
  Failed,
};

struct EntryOutcome {
  const std::string& path;
  EntryStatus status;
  const platform::Error* failure;  // why, for Skipped and Failed
};

using OutcomeSink = std::function<void(const EntryOutcome&)>;

// What a pass tells besides the outcomes of its entries.
struct PassSummary {
  // Why the source folder could not be read (missing, not a folder, no permission, or a read
  // error part-way). The entries listed before the error were still reserved.
  std::optional<platform::Error> sourceFailure;
  // Another run held the reserve folder, and the pass would not wait: nothing was copied.
  bool leftOut = false;
};

// What a pass does while another run (another process, or another pass of this one) holds the
// reserve folder: wait for its turn, telling onWait first and onWaitOver once it has it, or leave
// this pass out.
struct WhenHeld {
  bool wait = true;
  std::function<void()> onWait;
  std::function<void()> onWaitOver = {};
};

// Runs reserving passes. One instance lives as long as the program reserves, so that what it
// learns in one pass can serve the next.
class Reserver {
 public:
  // clock tells when a pass begins, in nanoseconds since 1970, as file times are told.
  explicit Reserver(std::function<std::int64_t()> clock = platform::NowNanoseconds);

  // Collects the matching entries of sourcePath for every field of extensions (searching the
  // folder once), creates reservePath when it is missing, and copies every entry into it; an
  // entry listed twice is copied once.
  // A failed copy does not stop the pass; onOutcome is told of every entry, and an exception it
  // throws ends the pass after that entry. Before copying, temporaries that a killed copy left
  // in reservePath are cleared away (all of them, when the turn on it is held). An entry whose copy
  // an earlier pass of this Reserver installed is not copied again, and is reported Unchanged,
  // while that copy is provably still identical to its source. A copy replaces the one before only
  // once its bytes are on the reserve's storage, and the reserve folder's entries are made durable
  // before the pass ends. Throws platform::Error, before any copy, when reservePath cannot be
  // created or opened (Operation::CreateFolder), and after the copies, which are then known as
  // installed, when the reserve folder cannot be made durable (Operation::FlushFolder) or a copy
  // that one replaced cannot be released (Operation::ReleaseReplaced). Runs on one reserve folder
  // take turns, as whenHeld says.
  PassSummary RunPass(const std::string& sourcePath, const std::string& reservePath,
                      const std::string& extensions, const OutcomeSink& onOutcome = {},
                      const WhenHeld& whenHeld = {});

  // The same pass, leaving in fileList the paths it collected. The last pass's list is released
  // before the folder is searched again, so that two lists of a large folder are never held.
  PassSummary RunPass(const std::string& sourcePath, const std::string& reservePath,
                      const std::string& extensions, FileList& fileList,
                      const OutcomeSink& onOutcome = {}, const WhenHeld& whenHeld = {});

  // The record of copies that passes installed, for keeping it from one run to the next.
  KnownCopies& Known() { return knownCopies_; }

  // What the last pass told, also when it ended by an exception: a source that could not be
  // read is still to be told when the reserve folder then failed too.
  const PassSummary& LastPass() const { return lastPass_; }

 private:
  std::function<std::int64_t()> clock_;
  KnownCopies knownCopies_;
  PassSummary lastPass_;
};

}  // namespace reserving
