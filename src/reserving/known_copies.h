#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

#include "platform/file_copy.h"

namespace reserving {

// The fields that tell whether an installed copy is still the one installed. Its change time is
// left out: linking or moving the copy changes that, not its bytes.
struct CopyStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

// The copies that passes installed, kept in memory only, so that a later pass can tell, by one
// stat of the source and one lstat of the copy, that a copy still holds its source's bytes.
// What is known belongs to one source folder and one reserve folder: the copies are known by
// their names in the reserve folder.
class KnownCopies {
 public:
  // Starts a pass that began at passStart, forgetting everything when its folders are not those
  // of the last pass.
  void BeginPass(const std::string& sourcePath, const std::string& reservePath, timespec passStart);

  // True when the copy called name, at destination, is provably still identical to source: a
  // pass installed it from a source that has not changed since, nobody has touched the copy, and
  // the source's times were too old for a change to hide within their granularity.
  bool StillIdentical(const std::string& name, const std::string& source,
                      const std::string& destination);

  // Remembers the copy that result installed as name, or forgets name when the copy failed or
  // cannot be trusted yet.
  void Learn(const std::string& name, const platform::CopyResult& result);

  // Forgets the copies that this pass did not come across, so that files that left the source
  // folder do not stay in memory.
  void EndPass();

 private:
  struct Known {
    platform::FileStamp source;
    CopyStamp copy;
    std::uint64_t lastPass;  // the last pass that installed the copy or found it intact
  };

  bool OldEnoughToTrust(const platform::FileStamp& source) const;

  std::string sourcePath_;
  std::string reservePath_;
  timespec passStart_{};
  std::uint64_t pass_ = 0;
  std::unordered_map<std::string, Known> copies_;
};

}  // namespace reserving
