#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder.h"
#include "reserving/known_copies.h"

namespace reserving {

// What separates the fields of an extension list.
inline constexpr std::string_view FieldSeparator = ";";

// Full paths found by the searches of a pass, in the order they were found.
using FileList = std::vector<std::string>;

// How many times sub occurs in text, counted left to right without overlap.
int CountOccurrences(std::string_view sub, std::string_view text);

// 1-based position of the n-th occurrence of sub in text (overlaps counted), or 0.
int PosOfOccurrence(std::string_view sub, std::string_view text, int n);

// Field n (1-based, at least 1) of a ";"-separated text; spaces are kept.
std::string ExtractField(std::string_view text, int n);

// Appends to fileList the joined path of every entry of folder matching "*." + extension.
void CollectFiles(const std::string& folder, const std::string& extension, FileList& fileList);

enum class EntryStatus {
  Copied,
  Unchanged,
  Skipped,  // no regular file: a folder, FIFO, socket or device; nothing to copy
  Failed,
};

struct EntryOutcome {
  const std::string& path;
  EntryStatus status;
  std::string_view reason;  // in words, for Skipped and Failed
};

using OutcomeSink = std::function<void(const EntryOutcome&)>;

// The moment now on the clock that file times are taken from.
timespec RealTimeNow();

// Runs reserving passes. One instance lives as long as the program reserves, so that what it
// learns in one pass can serve the next.
class Reserver {
 public:
  // clock tells when a pass begins.
  explicit Reserver(std::function<timespec()> clock = RealTimeNow);

  // Empties fileList, collects the matching entries of sourcePath for every field of
  // extensions, creates reservePath when it is missing, and copies every entry into it.
  // A failed copy does not stop the pass; onOutcome hears of every entry, and an exception it
  // throws ends the pass after that entry. Before copying, temporaries that a killed copy left
  // in reservePath are cleared away. An entry whose copy an earlier pass of this Reserver
  // installed is not copied again, and is reported Unchanged, while that copy is provably still
  // identical to its source.
  // A copy replaces the one before only once its bytes are on the reserve's storage, and the
  // reserve folder's entries are made durable before the pass ends.
  // Throws platform::InOutError, before any copy, when reservePath cannot be created or opened,
  // and after the copies when the reserve folder cannot be made durable.
  void RunPass(const std::string& sourcePath, const std::string& reservePath,
               const std::string& extensions, FileList& fileList,
               const OutcomeSink& onOutcome = {});

 private:
  void CopyEntries(const FileList& fileList, const platform::Folder& sourceFolder,
                   const platform::Folder& reserveFolder, const OutcomeSink& onOutcome);

  std::function<timespec()> clock_;
  KnownCopies knownCopies_;
};

}  // namespace reserving
