#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The storage a pass works on may stop answering (a share whose server froze or went away): the
// pass then waits in one system call for as long as it takes. This watch sees that no thread of
// the process but its own has run for a while, which no working pass does, and has it told; it
// also keeps, while the wait lasts, a record of it that other runs on the same reserve folder
// find without going near the folder (AnotherRunWaitsOn). Linux; elsewhere it watches nothing.
class StallWatch {
 public:
  struct Telling {
    std::function<void()> stalled;                    // on the watch's thread; must not throw
    std::function<void(std::chrono::seconds)> ended;  // how long the wait lasted
  };

  // Watches until it goes; a stall is told once it has lasted `after`.
  StallWatch(const std::string& reservePath, std::chrono::milliseconds after, Telling telling);
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;
  ~StallWatch();

  // For a wait of the pass's own choosing (its turn on the folder), which is no stall.
  void Pause();
  void Resume();

 private:
  struct Watching;
  std::unique_ptr<Watching> watching_;
};

// Whether a run of this user is waiting, as its StallWatch recorded, on the storage of the reserve
// folder at path (as given, made absolute without asking the folder). Nothing but this user's
// runtime folder is read.
bool AnotherRunWaitsOn(const std::string& reservePath);

}  // namespace platform
