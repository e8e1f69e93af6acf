#pragma once

#include <memory>
#include <string>

#include "platform/folder_turn.h"

namespace platform {

// The turn on a folder that machines share, where flock reaches only the processes of one: a
// lock file in the folder, made exclusively, that names this run and is rewritten while the turn
// lasts, so that a run elsewhere can tell one at work from one gone (LeftByGoneRun). Removed when
// the turn ends, and by a stop.
class TurnLock {
 public:
  explicit TurnLock(int folder);
  TurnLock(const TurnLock&) = delete;
  TurnLock& operator=(const TurnLock&) = delete;
  ~TurnLock();

  // Makes the lock file, or takes it over from a run that is gone: Taken; Busy while another
  // run's stands; Unshared where the folder takes no lock file.
  FolderTurn::State Take();

 private:
  struct Held;
  int folder_;
  std::unique_ptr<Held> held_;
};

}  // namespace platform
