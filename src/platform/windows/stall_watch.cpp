#include "platform/stall_watch.h"

namespace platform {

// Windows keeps no watch: a run on a share that does not answer waits without saying so.
struct StallWatch::Watching {};

StallWatch::StallWatch(const std::string&, std::chrono::milliseconds, Telling) {}
StallWatch::~StallWatch() = default;
void StallWatch::Pause() {}
void StallWatch::Resume() {}

bool AnotherRunWaitsOn(const std::string&) { return false; }

}  // namespace platform
