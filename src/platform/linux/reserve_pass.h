#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "platform/reserve_storage.h"

namespace platform {

// What a pass learns once about its reserve folder, so that each copy can leave out work that
// cannot matter there. Anything not learned means: do the work.
struct ReserveFacts {
  StorageKind kind = StorageKind::NetworkShare;
  // A disk filesystem of this machine: closing a file reports no write error (the flushes do),
  // and the file's times are final once it is installed.
  bool local = false;
  // The folder has no default ACL, so a file made in it gets no ACL of its own.
  bool inheritsNoAcl = false;
  // Mounted to discard freed blocks at once: freeing a replaced copy waits for the storage.
  bool discards = false;
  // The group a new file in the folder gets, once a copy has been seen to get it.
  std::optional<gid_t> newFilesGroup;
  // The permission bits the process's umask takes from a new file, where they could be read.
  std::optional<mode_t> umask;
};

// The names in the reserve folder as it was read once, with what each was.
class ReserveNames {
 public:
  enum class Kind { Absent, RegularFile, Unknown };
  struct Found {
    Kind kind;
    ino_t inode;
  };

  // Reads folder; where it cannot be read whole, every name is Unknown.
  void Read(const Folder& folder);
  // Unknown also where two listed names share a hash.
  Found Find(const std::string& name) const;

 private:
  struct Entry {
    std::uint64_t hash;
    ino_t inode;
    bool regular;
  };
  bool complete_ = false;
  std::vector<Entry> entries_;  // by hash
};

// Learned at a pass's first copy.
struct ReservePass {
  explicit ReservePass(const Folder& reserve);

  ReserveFacts facts;
  ReserveNames names;
};

}  // namespace platform
