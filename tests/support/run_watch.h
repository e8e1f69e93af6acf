#pragma once

// Watching a zarvok-reserve process from outside: what it has open, and how it ended.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "reserve_process.h"

namespace reserve_tool_testing {

// Polls until the process has said text on stderr, for at most a minute.
inline bool WaitForText(const ReserveProcess& process, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (process.Err().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A file of size bytes of data, no holes.
inline void WriteBigFile(const std::string& path, std::size_t size) {
  const std::string block(std::size_t{1} << 20, 'x');
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (std::size_t written = 0; written < size; written += block.size()) {
    ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  }
  close(fd);
}

// How many files of folder process has open: its copies under way, named or not.
inline std::size_t FilesOpenIn(pid_t process, const std::string& folder) {
  std::error_code error;
  std::size_t open = 0;
  const std::filesystem::path fds = "/proc/" + std::to_string(process) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with(folder + "/")) ++open;
  }
  return open;
}

inline bool HasFileOpenIn(pid_t process, const std::string& folder) {
  return FilesOpenIn(process, folder) > 0;
}

// Polls until the process has at least count files of folder open, for at most a minute; false
// when it ended or the minute passed first.
inline bool WaitForFileOpenIn(pid_t process, const std::string& folder, std::size_t count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (FilesOpenIn(process, folder) >= count) return true;
    // Looked at, not reaped: its launcher reaps it.
    siginfo_t ended{};
    if (waitid(P_PID, process, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

inline std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

inline bool EndedBy(int status, int signal) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

}  // namespace reserve_tool_testing
