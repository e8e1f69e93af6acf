#include "platform/linux/turn_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/clock.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/named_temporaries.h"
#include "platform/linux/stamp_of.h"
#include "platform/run_owner.h"
#include "platform/stop_signals.h"
#include "platform/temporary_names.h"
#include "platform/worker_thread.h"

namespace platform {

namespace {

// Far more often than a run elsewhere takes the lock for left (StaleAfterNanoseconds).
constexpr auto RewriteInterval = std::chrono::seconds(30);
constexpr std::size_t MostLockSize = 256;

// "host process turn\n": the turn, a random number, tells this lock from an earlier one of the
// same process, and from a copy of one.
std::string LockText(const RunOwner& owner, std::uint64_t turn) {
  return owner.host + " " + std::to_string(owner.process) + " " + std::to_string(turn) + "\n";
}

struct Found {
  std::string text;
  std::optional<RunOwner> owner;  // none where the text names no run (being written, say)
  std::int64_t written = UnknownTime;
};

// The lock file as it stands under name, not through a link; nothing when there is none.
std::optional<Found> Read(int folder, const char* name) {
  const FileDescriptor file(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file.IsOpen() || fstat(file.Get(), &status) != 0) return std::nullopt;
  Found found;
  found.written = Nanoseconds(status.st_mtim);
  char text[MostLockSize];
  const ssize_t size = pread(file.Get(), text, sizeof text, 0);
  if (size > 0) found.text.assign(text, static_cast<std::size_t>(size));
  std::istringstream fields(found.text);
  RunOwner owner;
  if (S_ISREG(status.st_mode) && fields >> owner.host >> owner.process) found.owner = owner;
  return found;
}

bool Gone(const Found& found) {
  const std::int64_t now = NowNanoseconds();
  if (found.owner) return LeftByGoneRun(*found.owner, found.written, now);
  return found.written != UnknownTime && now - found.written >= StaleAfterNanoseconds;
}

// Moves the lock of a run that is gone out of the way, unless another run took it over first:
// what is moved is looked at again, and put back when it is not the one judged gone.
void Remove(int folder, const Found& gone) {
  // A temporary name, so that what a killed run left aside goes as its temporaries do.
  const std::string aside = RandomTemporaryName();
  // Read a moment ago: a share may hold it open still.
  if (OnceReleased([&] { return renameat(folder, LockFileName.data(), folder, aside.c_str()); }) !=
      0) {
    return;
  }
  const std::optional<Found> moved = Read(folder, aside.c_str());
  if (moved && moved->text != gone.text) {
    OnceReleased([&] { return renameat(folder, aside.c_str(), folder, LockFileName.data()); });
    return;
  }
  OnceReleased([&] { return unlinkat(folder, aside.c_str(), 0); });
}

}  // namespace

// The lock file open for rewriting, and the thread that rewrites it.
struct TurnLock::Held {
  FileDescriptor file;
  std::string text;
  std::mutex guard;
  std::condition_variable ending;
  bool ended = false;
  std::optional<WorkerThread> rewriter;

  // A rewrite that fails leaves the lock to age: the run goes on, and a run elsewhere may take
  // the turn once it looks left.
  void Rewrite() {
    std::unique_lock lock(guard);
    while (!ending.wait_for(lock, RewriteInterval, [&] { return ended; })) {
      (void)!pwrite(file.Get(), text.data(), text.size(), 0);
    }
  }
};

TurnLock::TurnLock(int folder) : folder_(folder) {}

FolderTurn::State TurnLock::Take() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  auto held = std::make_unique<Held>();
  held->text = LockText(ThisRun(), generator());
  // Twice at most: once more after moving away a lock left by a run that is gone.
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      // A stop removes the lock file, so it is remembered before it can be left.
      const StopSignalsHeld stops;
      held->file = FileDescriptor(
          openat(folder_, LockFileName.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (held->file.IsOpen()) {
        RememberNamedTemporary(folder_, std::string(LockFileName), held->file.Get());
      }
    }
    if (held->file.IsOpen()) {
      if (write(held->file.Get(), held->text.data(), held->text.size()) !=
          static_cast<ssize_t>(held->text.size())) {
        NamedTemporaryClosing(folder_, std::string(LockFileName));
        held->file.Close();
        OnceReleased([&] { return unlinkat(folder_, LockFileName.data(), 0); });
        ForgetNamedTemporary(folder_, std::string(LockFileName));
        return FolderTurn::State::Unshared;
      }
      try {
        held->rewriter.emplace([h = held.get()] { h->Rewrite(); }, [](std::exception_ptr) {});
      } catch (const std::system_error&) {
        // Without a thread, the lock ages while the turn lasts: a long pass may lose it.
      }
      held_ = std::move(held);
      return FolderTurn::State::Taken;
    }
    if (errno != EEXIST) return FolderTurn::State::Unshared;
    const std::optional<Found> found = Read(folder_, LockFileName.data());
    if (found && !Gone(*found)) return FolderTurn::State::Busy;
    if (found) Remove(folder_, *found);
  }
  return FolderTurn::State::Busy;
}

// Only this run's own lock is removed: one that a run elsewhere took over, once this one looked
// gone, stays.
TurnLock::~TurnLock() {
  if (!held_) return;
  {
    const std::lock_guard lock(held_->guard);
    held_->ended = true;
  }
  held_->ending.notify_all();
  held_->rewriter.reset();
  // Closed first: a share may refuse to remove a file still open (SMB).
  NamedTemporaryClosing(folder_, std::string(LockFileName));
  held_->file.Close();
  const std::optional<Found> found = Read(folder_, LockFileName.data());
  const StopSignalsHeld stops;
  if (found && found->text == held_->text) {
    OnceReleased([&] { return unlinkat(folder_, LockFileName.data(), 0); });
  }
  ForgetNamedTemporary(folder_, std::string(LockFileName));
}

}  // namespace platform
