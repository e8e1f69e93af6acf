#include "platform/linux/named_temporaries.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace platform {

namespace {

// A stop must find every name without allocating, while copies under way take and give back
// slots: the slots come in blocks that are only ever added, each linked to the next once whole,
// so that the stop walks what stands at any moment. A block is allocated by the copy that finds
// every slot taken, never by the stop.
constexpr int SlotsPerBlock = 256;
constexpr std::size_t NameSize = 96;

constexpr int Free = -1;
constexpr int Filling = -2;

struct Slot {
  std::atomic<int> folder{Free};  // Free, Filling, or the folder's descriptor once name is set
  std::atomic<int> file{-1};
  char name[NameSize];
};

struct Block {
  Slot slots[SlotsPerBlock];
  std::atomic<Block*> next{nullptr};
};

// Lives as long as the process, as the stop may come at any moment, also after main.
Block first;

bool Take(Slot& slot, int folder, const std::string& name, int file) {
  int free = Free;
  if (!slot.folder.compare_exchange_strong(free, Filling)) return false;
  std::memcpy(slot.name, name.c_str(), name.size() + 1);
  slot.file.store(file);
  slot.folder.store(folder);
  return true;
}

template <typename Visit>
void EachSlot(Visit visit) {
  for (Block* block = &first; block != nullptr; block = block->next.load()) {
    for (Slot& slot : block->slots) {
      if (visit(slot)) return;
    }
  }
}

}  // namespace

// Where every slot is taken, a new block goes at the end; of two copies that add one at once,
// the one that loses puts its block further on, so no block is lost and none is freed.
void RememberNamedTemporary(int folder, const std::string& name, int file) {
  if (name.size() >= NameSize) return;
  Block* last = &first;
  for (Block* block = &first; block != nullptr; block = block->next.load()) {
    for (Slot& slot : block->slots) {
      if (Take(slot, folder, name, file)) return;
    }
    last = block;
  }
  Block* const added = new (std::nothrow) Block;
  if (added == nullptr) return;  // left to a later pass, as a name not remembered is
  Take(added->slots[0], folder, name, file);
  for (;;) {
    Block* expected = nullptr;
    if (last->next.compare_exchange_strong(expected, added)) return;
    last = expected;
  }
}

// Safe while other threads remember and forget; allocates nothing, and ends the process's use of
// the temporaries' descriptors.
void RemoveNamedTemporaries() {
  EachSlot([](Slot& slot) {
    const int folder = slot.folder.load();
    if (folder < 0) return false;
    if (const int file = slot.file.load(); file >= 0) close(file);
    unlinkat(folder, slot.name, 0);
    return false;
  });
}

namespace {

template <typename Change>
void ChangeSlot(int folder, const std::string& name, Change change) {
  EachSlot([&](Slot& slot) {
    if (slot.folder.load() != folder || name != slot.name) return false;
    change(slot);
    return true;
  });
}

}  // namespace

void ForgetNamedTemporary(int folder, const std::string& name) {
  ChangeSlot(folder, name, [](Slot& slot) { slot.folder.store(Free); });
}

// Told before the close, so that a stop never closes the number once another file has it.
void NamedTemporaryClosing(int folder, const std::string& name) {
  ChangeSlot(folder, name, [](Slot& slot) { slot.file.store(-1); });
}

int OnceReleased(const std::function<int()>& change) {
  constexpr int Attempts = 10;
  auto pause = std::chrono::milliseconds(5);
  for (int attempt = 1;; ++attempt) {
    const int result = change();
    if (result == 0 || errno != EBUSY || attempt == Attempts) return result;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
}

}  // namespace platform
