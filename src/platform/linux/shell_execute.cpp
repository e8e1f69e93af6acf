#include "platform/shell_execute.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/linux/process_start.h"
#include "platform/linux/shell_words.h"
#include "platform/paths.h"

extern char** environ;

namespace platform {
namespace {

constexpr int Launched = 42;  // any value above 32 is a success
constexpr int OutOfResources = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
constexpr int BadFormat = 11;
constexpr int NoAssociation = 31;

constexpr char Opener[] = "xdg-open";
constexpr int OpenerFileMissing = 2;  // xdg-open's exit status for a file that does not exist
constexpr auto OpenerVerdictWait = std::chrono::seconds(2);

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSchemeCharacter(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A scheme as URLs spell it (RFC 3986): a letter, then letters, digits, "+", "-" or ".", then ":".
bool IsUrl(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAsciiLetter(text[0])) return false;
  return std::all_of(text.begin() + 1, text.begin() + colon, IsSchemeCharacter);
}

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The child may run in another folder, so every path handed to it must not depend on ours.
std::string FullPath(const std::string& path) { return std::filesystem::absolute(path).string(); }

// As the shell searches: PATH's entries in order, an empty entry meaning the current folder.
std::optional<std::string> FindProgramOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view entries = path;
  while (true) {
    const std::size_t colon = entries.find(':');
    const std::string candidate = JoinPath(entries.substr(0, colon), name);
    if (IsExecutableFile(candidate)) return FullPath(candidate);
    if (colon == std::string_view::npos) return std::nullopt;
    entries.remove_prefix(colon + 1);
  }
}

std::string ResolveFile(const std::string& fileName, const std::string& folder) {
  if (fileName.find(PathDelimiter) == std::string::npos) {
    if (auto program = FindProgramOnPath(fileName)) return *program;
  }
  return FullPath(fileName.front() == PathDelimiter ? fileName : JoinPath(folder, fileName));
}

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // The started program belongs to the desktop, not to us: it keeps none of our descriptors, no
  // signal to our process group (Ctrl+C in a terminal) reaches it, and it starts with the signal
  // mask this process started with, not the one our threads keep.
  int Detach(const std::string& folder) {
    if (!folder.empty()) {
      if (const int error = posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str())) {
        return error;
      }
    }
    if (const int error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) {
      return error;
    }
    const sigset_t mask = StartingSignalMask();
    if (const int error = posix_spawnattr_setsigmask(&attributes_, &mask)) return error;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// posix_spawn rather than fork: it is safe in a process with many threads, and glibc's returns
// the error of a failed chdir or exec. Returns 0 or the errno of the failure.
int Spawn(const std::string& program, const std::vector<std::string>& arguments,
          const std::string& folder, pid_t& child) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  SpawnSettings settings;
  if (const int error = settings.Detach(folder)) return error;
  // The limit raised for passes is ours: no pass runs on this thread meanwhile, and no other
  // thread comes near the lower limit.
  const StartingOpenFileLimit limit;
  return posix_spawn(&child, program.c_str(), settings.Actions(), settings.Attributes(),
                     argv.data(), environ);
}

int SpawnFailureCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileNotFound;
    case EACCES:
    case EPERM:
      return AccessDenied;
    case ENOEXEC:
      return BadFormat;
    default:
      return OutOfResources;
  }
}

int WaitStatus(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
  }
  // Should someone else have reaped the child, status stays 0: it did start.
  return status;
}

// A thread of its own waits for the child however long it runs, so it never stays a zombie and
// nobody has to handle SIGCHLD. The future gives the wait status.
std::future<int> ReapInBackground(pid_t child) {
  std::promise<int> exit;
  std::future<int> status = exit.get_future();
  std::thread([child, exit = std::move(exit)]() mutable {
    exit.set_value(WaitStatus(child));
  }).detach();
  return status;
}

int OpenerVerdictCode(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Launched;
  if (WIFEXITED(status) && WEXITSTATUS(status) == OpenerFileMissing) return FileNotFound;
  // 3 "a required tool could not be found", 4 "the action failed", or killed: nothing opened it.
  return NoAssociation;
}

int OpenWithOpener(const std::string& target, const std::string& folder) {
  const auto opener = FindProgramOnPath(Opener);
  if (!opener) return OutOfResources;
  pid_t child = 0;
  if (const int error = Spawn(*opener, {Opener, target}, folder, child)) {
    return SpawnFailureCode(error);
  }
  std::future<int> status = ReapInBackground(child);
  // A browser may keep the opener in the foreground; not having failed by then means it opened.
  if (status.wait_for(OpenerVerdictWait) == std::future_status::timeout) return Launched;
  return OpenerVerdictCode(status.get());
}

int RunProgram(const std::string& program, const std::string& fileName,
               const std::string& parameters, const std::string& folder) {
  std::vector<std::string> arguments{fileName};
  for (std::string& word : SplitShellWords(parameters)) arguments.push_back(std::move(word));
  pid_t child = 0;
  if (const int error = Spawn(program, arguments, folder, child)) return SpawnFailureCode(error);
  // How the program ends says nothing about whether it was launched.
  ReapInBackground(child);
  return Launched;
}

}  // namespace

int ShellExecute(const std::string& fileName, const std::string& parameters,
                 const std::string& folder, int /*showCommand*/) {
  if (!folder.empty() && !FolderExists(folder)) return PathNotFound;
  if (IsUrl(fileName)) return OpenWithOpener(fileName, folder);
  if (fileName.empty()) return FileNotFound;
  const std::string path = ResolveFile(fileName, folder);
  if (access(path.c_str(), F_OK) != 0) return errno == EACCES ? AccessDenied : FileNotFound;
  if (IsExecutableFile(path)) return RunProgram(path, fileName, parameters, folder);
  return OpenWithOpener(path, folder);
}

}  // namespace platform
