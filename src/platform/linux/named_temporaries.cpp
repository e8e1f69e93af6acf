#include "platform/linux/named_temporaries.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// More than a batch of copies holds at once, with the cache's.
constexpr int Slots = 256;
constexpr std::size_t NameSize = 32;

constexpr int Free = -1;
constexpr int Filling = -2;

struct Slot {
  std::atomic<int> folder{Free};  // Free, Filling, or the folder's descriptor once name is set
  char name[NameSize];
};

Slot slots[Slots];

}  // namespace

void RememberNamedTemporary(int folder, const std::string& name) {
  if (name.size() >= NameSize) return;
  for (Slot& slot : slots) {
    int free = Free;
    if (!slot.folder.compare_exchange_strong(free, Filling)) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.folder.store(folder);
    return;
  }
}

// Safe while other threads remember and forget.
void RemoveNamedTemporaries() {
  for (Slot& slot : slots) {
    const int folder = slot.folder.load();
    if (folder >= 0) unlinkat(folder, slot.name, 0);
  }
}

void ForgetNamedTemporary(int folder, const std::string& name) {
  for (Slot& slot : slots) {
    if (slot.folder.load() == folder && name == slot.name) {
      slot.folder.store(Free);
      return;
    }
  }
}

}  // namespace platform
