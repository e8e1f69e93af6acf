#pragma once

// zarvok-reserve run as a process over real folders, for the tests of the command.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rerun.h"
#include "started_process.h"
#include "temp_folder.h"

extern char** environ;

namespace reserve_tool_testing {

using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Pointers to the texts, ended by a null pointer, as exec takes them.
inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// How a test starts zarvok-reserve besides its arguments.
struct Start {
  std::vector<std::string> environment = {};  // NAME=VALUE, put before the inherited ones
  std::string out = {};                       // where stdout goes, when not to a file of the folder
  std::vector<int> ignoredSignals = {};       // as nohup, or a shell for a job in the background
  std::vector<std::string> launcher = {};     // a program on PATH that execs zarvok-reserve in turn
};

// zarvok-reserve started with its output going to files in a folder, and its cache in the
// folder's "cache", so that no test reads or writes the user's own; ended when the test is done
// with it, whatever became of the test.
class ReserveProcess {
 public:
  ReserveProcess(const std::vector<std::string>& arguments, const std::string& outputFolder,
                 const Start& start = {})
      : out_(start.out.empty() ? outputFolder + "/stdout" : start.out),
        err_(outputFolder + "/stderr") {
    std::vector<std::string> argv = start.launcher;
    argv.push_back(testing_support::Carried(ZARVOK_RESERVE_PROGRAM));
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = start.environment;
    environment.push_back("XDG_CACHE_HOME=" + outputFolder + "/cache");
    for (char** variable = environ; *variable != nullptr; ++variable) {
      environment.emplace_back(*variable);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // An ignored signal stays ignored in the program started; the test is one thread.
    std::vector<struct sigaction> before(start.ignoredSignals.size());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < before.size(); ++i) {
      sigaction(start.ignoredSignals[i], &ignore, &before[i]);
    }
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                                   Pointers(environment).data());
    for (std::size_t i = 0; i < before.size(); ++i) {
      sigaction(start.ignoredSignals[i], &before[i], nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start zarvok-reserve");
    process_.emplace(pid);
  }

  void Signal(int signal) const { process_->Signal(signal); }
  pid_t Pid() const { return process_->Pid(); }

  // The exit status, or -1 when the program did not exit by itself.
  int Wait() const {
    const int status = process_->Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // How it ended, as waitpid tells, waiting at most limit; -1 when it was still running, and is
  // then killed.
  int EndWithin(std::chrono::milliseconds limit) const { return process_->EndWithin(limit); }

  // What went to stdout; nothing when it went to a device.
  std::string Out() const {
    return std::filesystem::is_regular_file(out_) ? ReadFile(out_) : std::string();
  }
  std::string Err() const { return ReadFile(err_); }

 private:
  std::string out_;
  std::string err_;
  std::optional<testing_support::StartedProcess> process_;
};

struct Finished {
  int status;
  std::string out;
  std::string err;
};

inline Finished RunReserve(const std::vector<std::string>& arguments, const TempFolder& folder,
                           const Start& start = {}) {
  const ReserveProcess process(arguments, folder.Path(), start);
  const int status = process.Wait();
  return {status, process.Out(), process.Err()};
}

class ReserveTool : public testing::Test {
 public:  // to the cases of the tables
  ReserveTool() : source(root / "source"), reserve(root / "reserve") { MakeFolder(source); }

  TempFolder root;
  const std::string source;
  const std::string reserve;
};

// The lines of text, each without its newline; the text must end with one.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line has no newline";
  return lines;
}

}  // namespace reserve_tool_testing
