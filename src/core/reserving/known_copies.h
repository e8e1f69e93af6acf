#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/reserving/copy_image.h"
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

  // The source's stamp as it was when the copy called name was installed, if such a copy is
  // known: only such a name is worth looking at in the folders.
  std::optional<platform::FileStamp> KnownSource(const std::string& name) const;

  // True when the copy called name is provably still identical to the entry called name in the
  // source, by the stamps of both taken just now: a pass installed it from a source that has not
  // changed since, nobody has touched the copy, and the source's times were too old for a change
  // to hide within their granularity.
  bool StillIdentical(const std::string& name, const platform::StampPair& now);

  // Remembers the copy that result installed as name, or forgets name when the copy failed or
  // cannot be trusted yet.
  void Learn(const std::string& name, const platform::CopyResult& result);

  // Forgets the copies that this pass did not come across, so that files that left the source
  // folder do not stay in memory.
  void EndPass();

  using Record = CopyRecord;

  // Forgets every copy and takes sourcePath and reservePath as the folders of those to come.
  void Reset(const std::string& sourcePath, const std::string& reservePath);

  // Takes in a copy that an earlier run installed as name. A pass trusts it only by the same
  // proof as a copy it installed itself, and forgets it when the pass does not come across it.
  void Remember(const std::string& name, const Record& record);

  // Takes in every copy of image, the record of an earlier run, in place of what is known, as
  // Remember takes in one.
  void Adopt(CopyImage image);

  const std::string& SourcePath() const { return sourcePath_; }
  const std::string& ReservePath() const { return reservePath_; }
  std::size_t Size() const { return imageKnown_ + copies_.size(); }

  // Calls onCopy with every copy known.
  void ForEach(const std::function<void(std::string_view name, const Record&)>& onCopy) const;

 private:
  // Packed, for a pass may know 100,000 copies. A copy has its source's size, so it is kept once.
  struct Known {
    Known(const platform::FileStamp& source, const platform::FileStamp& copy,
          std::uint32_t lastPass)
        : source(source),
          copyVolume(copy.volume),
          copyIdHigh(copy.fileIdHigh),
          copyIdLow(copy.fileIdLow),
          copyChanged(copy.changed),
          copyModified(copy.modified),
          lastPass(lastPass) {}

    platform::FileStamp source;
    std::uint64_t copyVolume;
    std::uint64_t copyIdHigh;
    std::uint64_t copyIdLow;
    std::int64_t copyChanged;   // taken once installed: any later touch of the copy changes it
    std::int64_t copyModified;  // the source's, as the reserve keeps times
    std::uint32_t lastPass;     // the last pass that installed the copy or found it intact

    Record AsRecord() const {
      return {source, {copyVolume, copyIdHigh, copyIdLow, source.size, copyModified, copyChanged}};
    }
  };

  // Hashing a name again costs less than keeping its hash in every record.
  struct NameHash {
    std::size_t operator()(const std::string& name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };

  // What imagePass_ holds for a copy of the image forgotten since, or learned anew.
  static constexpr std::uint32_t Forgotten = 0xffffffff;

  bool OldEnoughToTrust(const platform::FileStamp& source) const;
  void Keep(const std::string& name, const platform::FileStamp& source,
            const platform::FileStamp& copy);
  std::optional<std::size_t> FindInImage(std::string_view name) const;
  void ForgetInImage(std::string_view name);
  void LetImageGo();

  std::string sourcePath_;
  std::string reservePath_;
  std::int64_t passStart_ = 0;
  std::uint32_t pass_ = 0;
  // What an earlier run recorded is used where it lies, so that taking in 100,000 copies costs
  // one allocation; what this run learns goes into the image where that names it already, and
  // into copies_ otherwise.
  CopyImage image_;
  std::vector<std::uint32_t> imagePass_;  // for each copy of the image, as Known::lastPass
  std::size_t imageKnown_ = 0;            // copies of the image not Forgotten
  std::unordered_map<std::string, Known, NameHash> copies_;
};

}  // namespace reserving
