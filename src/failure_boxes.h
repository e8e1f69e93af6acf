#pragma once

#include <optional>
#include <string>
#include <utility>

// Which failing passes get a box of their own. A pass that fails while a box is open opens a
// further one inside it, so that a new failure is not hidden behind an old one; but each box
// runs its own nested loop on the stack, and ticks go on under them all, so the boxes nobody
// answers must stay few. Beyond the bound a failure is held instead, the newest replacing the
// older, and shown as soon as a box is closed.
// Toolkit-free, so that every window keeps the same rule.
class FailureBoxes {
 public:
  // One box shows the first failure, a second that the failures go on, a third the newest
  // while the user reads the others; more would only bury the window.
  static constexpr int MostOpen = 3;

  // A pass failed: the message to show in a box opened now, or nothing when it is held.
  std::optional<std::string> Failed(std::string message) {
    if (open_ < MostOpen) {
      ++open_;
      return message;
    }
    held_ = std::move(message);
    return std::nullopt;
  }

  // A box was closed: the newest failure held meanwhile, to show in a box opened in its place.
  std::optional<std::string> Closed() {
    --open_;
    std::optional<std::string> newest = std::exchange(held_, std::nullopt);
    if (newest) ++open_;
    return newest;
  }

  int Open() const { return open_; }

 private:
  int open_ = 0;
  std::optional<std::string> held_;
};
