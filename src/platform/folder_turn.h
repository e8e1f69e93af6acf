#pragma once

#include <memory>

#include "platform/folder.h"

namespace platform {

// Runs on one folder take turns, so that none removes or replaces what another has under way.
// The turn is advisory (programs that take no turns are not kept out), and ends with the
// FolderTurn, or when the process dies.
class FolderTurn {
 public:
  enum class State {
    Taken,     // this run holds the folder
    Busy,      // another run holds it
    Unshared,  // the folder keeps no turns: runs cannot tell each other apart
  };

  // Takes the turn on folder, which outlives this, unless another run holds it.
  explicit FolderTurn(const Folder& folder);
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;
  ~FolderTurn();

  State Now() const { return state_; }

  // Waits, when Busy, until the other run gives the turn up, and takes it.
  void Wait();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  State state_ = State::Unshared;
};

}  // namespace platform
