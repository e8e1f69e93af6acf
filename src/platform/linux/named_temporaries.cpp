#include "platform/linux/named_temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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

void RemoveNamedTemporaries() {
  for (Slot& slot : slots) {
    const int folder = slot.folder.load();
    if (folder >= 0) unlinkat(folder, slot.name, 0);
  }
}

// Only what is safe in a handler; the signal, blocked while the handler runs, acts by default
// once it returns.
void RemoveThenStop(int signal) {
  const int saved = errno;
  RemoveNamedTemporaries();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
  errno = saved;
}

// A stop signal ignored from the start (as nohup ignores SIGHUP) stays ignored, and one that the
// program handles itself is left to it.
void LetStopsRemoveTemporaries() {
  static const bool done = [] {
    struct sigaction action {};
    action.sa_handler = RemoveThenStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      sigaction(signal, nullptr, &current);
      if (current.sa_handler == SIG_DFL) sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

void RememberNamedTemporary(int folder, const std::string& name) {
  if (name.size() >= NameSize) return;
  LetStopsRemoveTemporaries();
  for (Slot& slot : slots) {
    int free = Free;
    if (!slot.folder.compare_exchange_strong(free, Filling)) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.folder.store(folder);
    return;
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
