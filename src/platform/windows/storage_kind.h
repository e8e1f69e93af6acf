#pragma once

#include "platform/folder.h"
#include "platform/reserve_storage.h"

namespace platform {

// What kind of storage an opened folder is on: by the volume its path names, and by the device
// its handle reaches, as a link may lead from a local disk onto a share. Throws nothing.
StorageKind KindOfStorage(const Folder& folder);

}  // namespace platform
