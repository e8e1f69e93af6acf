#pragma once

#include <cstdint>
#include <string>

#include "platform/file_stamp.h"

namespace platform {

// The run that made a file in a folder that runs of several machines may share (a temporary, a
// lock file): its machine, by host name as names of ours carry it, and its process there.
struct RunOwner {
  std::string host;
  std::uint32_t process = 0;
  bool operator==(const RunOwner&) const = default;
};

// This process, on this machine.
const RunOwner& ThisRun();

// Whether a process of this machine runs under that number.
bool ProcessRuns(std::uint32_t process);

// A run's files are written, or its lock file rewritten, far more often than this while it works.
inline constexpr std::int64_t StaleAfterNanoseconds = std::int64_t{10} * 60 * 1'000'000'000;

// Whether a file that owner made, last written at lastWritten (ns since 1970, the folder's
// clock), was left by a run that is gone: one of this machine whose process no longer runs, or
// any that has not written it for ten minutes (a time that cannot be told never counts). A process
// number taken again by another process keeps the file only until it is that old.
inline bool LeftByGoneRun(const RunOwner& owner, std::int64_t lastWritten, std::int64_t now) {
  if (owner.host == ThisRun().host && !ProcessRuns(owner.process)) return true;
  return lastWritten != UnknownTime && now - lastWritten >= StaleAfterNanoseconds;
}

}  // namespace platform
