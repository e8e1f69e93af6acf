#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/durable_copies.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"

namespace reserving {

// The copies that passes installed, kept in memory only, so that a later pass can tell, by one
// look at the source and one at the copy, that a copy still holds its source's bytes.
// What is known belongs to one source folder and one reserve folder: the copies are known by
// their names in the reserve folder.
class KnownCopies {
 public:
  // Starts a pass that began at passStart (nanoseconds since 1970), forgetting everything when
  // its folders are not those of the last pass.
  void BeginPass(const std::string& sourcePath, const std::string& reservePath,
                 std::int64_t passStart);

  // True when the copy called name in reserve is provably still identical to the entry called
  // name in source: a pass installed it from a source that has not changed since, nobody has
  // touched the copy, and the source's times were too old for a change to hide within their
  // granularity.
  bool StillIdentical(const std::string& name, const platform::Folder& source,
                      const platform::Folder& reserve);

  // Remembers the copy that result installed as name, or forgets name when the copy failed or
  // cannot be trusted yet.
  void Learn(const std::string& name, const platform::CopyResult& result);

  // Forgets the copies that this pass did not come across, so that files that left the source
  // folder do not stay in memory.
  void EndPass();

  // One installed copy as it is kept from one run to the next: its source's stamp, and the
  // copy's, which has the source's size and its modification time to the reserve's granularity.
  struct Record {
    platform::FileStamp source;
    platform::FileStamp copy;
  };

  // Forgets every copy and takes sourcePath and reservePath as the folders of those to come.
  void Reset(const std::string& sourcePath, const std::string& reservePath);

  // Takes in a copy that an earlier run installed as name. A pass trusts it only by the same
  // proof as a copy it installed itself, and forgets it when the pass does not come across it.
  void Remember(const std::string& name, const Record& record);

  const std::string& SourcePath() const { return sourcePath_; }
  const std::string& ReservePath() const { return reservePath_; }
  std::size_t Size() const { return copies_.size(); }

  // Calls onCopy with every copy known.
  void ForEach(const std::function<void(const std::string& name, const Record&)>& onCopy) const;

 private:
  // Packed, for a pass may know 100,000 copies. A copy has its source's size, so it is kept once.
  struct Known {
    platform::FileStamp source;
    std::uint64_t copyVolume;
    std::uint64_t copyIdHigh;
    std::uint64_t copyIdLow;
    std::int64_t copyChanged;   // taken once installed: any later touch of the copy changes it
    std::int64_t copyModified;  // the source's, as the reserve keeps times
    std::uint32_t lastPass;     // the last pass that installed the copy or found it intact

    platform::FileStamp Copy() const {
      return {copyVolume, copyIdHigh, copyIdLow, source.size, copyModified, copyChanged};
    }
  };

  // Hashing a name again costs less than keeping its hash in every record.
  struct NameHash {
    std::size_t operator()(const std::string& name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };

  bool OldEnoughToTrust(const platform::FileStamp& source) const;
  void Keep(const std::string& name, const platform::FileStamp& source,
            const platform::FileStamp& copy);

  std::string sourcePath_;
  std::string reservePath_;
  std::int64_t passStart_ = 0;
  std::uint32_t pass_ = 0;
  std::unordered_map<std::string, Known, NameHash> copies_;
};

}  // namespace reserving
