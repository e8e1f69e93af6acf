/*
 * Writes small shell scripts that stand in for programs and reads back what they recorded. A
 * script leaves its records as files beside itself, and the .done file tells TakeRun, which polls
 * for it, that the others can be read. PATH belongs to the whole process: the constructor replaces
 * it and the destructor puts it back, so objects whose lives overlap must end in reverse order.
 */
#include "fake_desktop.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Generous: the fakes are tiny, but a loaded machine under the sanitizers can be slow.
constexpr auto Patience = std::chrono::seconds(30);
constexpr auto PollStep = std::chrono::milliseconds(20);

// Tests the condition before the deadline, so it is tried at least once, and once more after the
// last sleep.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + Patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(PollStep);
  }
  return true;
}

// Each text must be closed by a NUL, as the fakes' printf writes them. Empty arguments survive:
// "a\0\0b\0" gives "a", "" and "b".
std::vector<std::string> NulTerminatedTexts(const std::string& text) {
  std::vector<std::string> texts;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    texts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return texts;
}

std::string WithoutFinalNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

void WriteFileWithMode(const std::string& path, const std::string& text, unsigned mode) {
  testing_support::WriteFile(path, text);
  // Set by chmod so that the umask has no say in the mode.
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + path);
}

std::string CurrentFolder() { return fs::canonical(fs::current_path()).string(); }

bool WaitUntilReaped(pid_t pid) {
  // Signal 0 sends nothing and only asks whether the process exists.
  return WaitFor([pid] { return kill(pid, 0) == -1 && errno == ESRCH; });
}

FakeDesktop::FakeDesktop()
    : folder_(fs::canonical(temp_.Path()).string()),
      savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
  fs::create_directory(Path("bin"));
  setenv("PATH", (Path("bin") + ":/usr/bin:/bin").c_str(), 1);
}

FakeDesktop::~FakeDesktop() { setenv("PATH", savedPath_.c_str(), 1); }

std::string FakeDesktop::Path(std::string_view name) const {
  return (fs::path(folder_) / name).string();
}

std::string FakeDesktop::OpenerPath() const { return Path("bin/xdg-open"); }

void FakeDesktop::WriteFake(const std::string& path, std::string_view ending) const {
  // Old records go first, or a marker from an earlier run would pass for a run of the new script.
  ForgetRun(path);
  // Only builtins before the ending, so that a PATH of "bin" alone still runs it; the records go
  // beside the fake, the marker last.
  const std::string script =
      "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '" + path +
      ".arguments'\npwd -P > '" + path + ".folder'\necho $$ > '" + path + ".pid'\n: > '" + path +
      ".done'\n" + std::string(ending) + "\n";
  WriteFileWithMode(path, script, 0755);
}

void FakeDesktop::AddOpener(std::string_view ending) const { WriteFake(OpenerPath(), ending); }

void FakeDesktop::HidePrograms() const { setenv("PATH", Path("bin").c_str(), 1); }

bool FakeDesktop::Ran(const std::string& fakePath) const { return fs::exists(fakePath + ".done"); }

std::optional<FakeDesktop::Run> FakeDesktop::TakeRun(const std::string& fakePath) const {
  if (!WaitFor([&] { return Ran(fakePath); })) return std::nullopt;
  Run run;
  run.arguments = NulTerminatedTexts(testing_support::ReadFile(fakePath + ".arguments"));
  run.folder = WithoutFinalNewline(testing_support::ReadFile(fakePath + ".folder"));
  // stoi stops at the newline that echo wrote after the number.
  run.pid = std::stoi(testing_support::ReadFile(fakePath + ".pid"));
  ForgetRun(fakePath);
  return run;
}

void FakeDesktop::ForgetRun(const std::string& fakePath) {
  // The marker goes first, so a half-removed record never looks complete. Removing a file that is
  // not there is no error.
  for (const char* record : {".done", ".arguments", ".folder", ".pid"}) {
    fs::remove(fakePath + record);
  }
}
