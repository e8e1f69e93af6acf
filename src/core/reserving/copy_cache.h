#pragma once

#include <string>

#include "core/reserving/known_copies.h"

namespace reserving {

// The record of installed copies kept on disk between runs of zarvok-reserve, one file for each
// pair of source and reserve folders. It only ever saves work: a missing, unreadable, foreign or
// damaged file means that nothing is known, and a copy it names is trusted only by the same
// proof as a copy installed in the same run.

// The file in cacheFolder for the pair of folders (taken as absolute paths).
std::string CopyCacheFile(const std::string& cacheFolder, const std::string& sourcePath,
                          const std::string& reservePath);

// Replaces what known holds with the copies recorded in cacheFile for sourcePath and
// reservePath; known is left empty, for those folders, when the file cannot be used.
void LoadCopyCache(const std::string& cacheFile, const std::string& sourcePath,
                   const std::string& reservePath, KnownCopies& known);

// Writes what known holds to cacheFile, creating its folder when missing, and puts it in place
// only once complete. False when it could not be written; the old file then stays as it was.
bool SaveCopyCache(const std::string& cacheFile, const KnownCopies& known);

}  // namespace reserving
