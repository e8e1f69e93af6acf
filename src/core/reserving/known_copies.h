#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/reserving/copier.h"
#include "core/reserving/copy_image.h"
#include "core/text/name_hash.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"
#include "platform/reserve_storage.h"

namespace reserving {

// What the reserve's storage tells of itself; asked for only where a copy's change time is not
// known, as a storage learns it at its first look.
using ReserveFacts = std::function<const platform::StorageFacts&()>;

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

  // True when the copy called name is still identical to the entry called name in the source, by
  // the stamps of both taken just now: a pass installed it from a source that has not changed
  // since, by the source's change time, and the source's times were too old for a change to hide
  // within their granularity; and nobody has touched the copy, by its change time, or, on a
  // share that keeps none, by its size, modification time and id where it keeps ids, as rsync's
  // quick check trusts them.
  bool StillIdentical(const std::string& name, const platform::StampPair& now,
                      const ReserveFacts& reserve);

  // Remembers the copy that result installed as name, or forgets name when the copy failed or
  // cannot be trusted yet.
  void Learn(const std::string& name, const CopyResult& result, const ReserveFacts& reserve);

  // Forgets the copies that this pass did not come across, so that files that left the source
  // folder do not stay in memory.
  void EndPass();

  // Forgets every copy and takes sourcePath and reservePath as the folders of those to come.
  void Reset(const std::string& sourcePath, const std::string& reservePath);

  // Takes in a copy installed as name, by this run or an earlier one. A pass trusts it only by
  // the proof of StillIdentical, and forgets it when the pass does not come across it.
  void Remember(const std::string& name, const CopyRecord& record);

  // Takes in every copy of image, the record of an earlier run, in place of what is known, as
  // Remember takes in one.
  void Adopt(CopyImage image);

  const std::string& SourcePath() const { return sourcePath_; }
  const std::string& ReservePath() const { return reservePath_; }
  std::size_t Size() const { return imageKnown_ + copies_.size(); }

  // Calls onCopy with every copy known.
  void ForEach(const std::function<void(std::string_view name, const CopyRecord&)>& onCopy) const;

 private:
  struct Known {
    CopyRecord record;
    std::uint32_t lastPass;  // the last pass that installed the copy or found it intact
  };

  // What imagePass_ holds for a copy of the image forgotten since, or learned anew.
  static constexpr std::uint32_t Forgotten = 0xffffffff;

  bool OldEnoughToTrust(const platform::FileStamp& source) const;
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
  // A hash of the program's own is not kept in every entry: hashing a name again costs less.
  std::unordered_map<std::string, Known, core::NameHasher> copies_;
};

}  // namespace reserving
