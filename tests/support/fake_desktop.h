#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_folder.h"

// A temporary folder for fake programs. Its "bin" folder comes first on PATH while the object
// lives. Each fake records, beside itself, its arguments, its working folder and its process
// id, then a marker that the record is complete, and ends with the shell text it was given
// ("exit 3", "exec sleep 30").
class FakeDesktop {
 public:
  struct Run {
    std::vector<std::string> arguments;  // without the program itself
    std::string folder;
    pid_t pid = 0;
  };

  FakeDesktop();
  ~FakeDesktop();
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // The temporary folder, with links resolved, and paths inside it.
  const std::string& Folder() const { return folder_; }
  std::string Path(std::string_view name) const;
  std::string OpenerPath() const;

  void WriteFake(const std::string& path, std::string_view ending) const;
  void AddOpener(std::string_view ending) const;
  // Only "bin" stays on PATH, so that a real xdg-open of the machine is not found.
  void HidePrograms() const;

  bool Ran(const std::string& fakePath) const;
  // What the fake at fakePath recorded, waiting for a fake that runs on its own; nothing when it
  // has not run in time. The record is taken away, so that the fake's next run is waited for
  // afresh and never read from this one.
  std::optional<Run> TakeRun(const std::string& fakePath) const;

 private:
  static void ForgetRun(const std::string& fakePath);

  testing_support::TempFolder temp_;
  std::string folder_;
  std::string savedPath_;
};

void WriteFileWithMode(const std::string& path, const std::string& text, unsigned mode);

// The current folder of the test, with links resolved.
std::string CurrentFolder();

// True once pid has ended and been reaped (a zombie still counts as there).
bool WaitUntilReaped(pid_t pid);
