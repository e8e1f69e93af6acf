#pragma once

// Servers and FUSE clients that a test starts: waited for until they serve, and ended with it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "private_mounts.h"
#include "rerun.h"
#include "started_process.h"
#include "temp_folder.h"

namespace testing_support {

// Longer than any server takes to start on a busy machine.
inline constexpr std::chrono::seconds ReadyLimit{60};

// Polls until ready() holds; false when limit passed first.
inline bool WaitUntil(const std::function<bool()>& ready,
                      std::chrono::milliseconds limit = ReadyLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether a server accepts connections on the loopback's port.
inline bool Listening(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return accepted;
}

// Whether something is mounted on folder, as the mount table says (paths without spaces).
inline bool MountedAt(const std::string& folder) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    if (field == folder) return true;
  }
  return false;
}

// The processes whose parent, or an ancestor, is root (the test has processes of its own, so
// /proc shows only those).
inline std::vector<pid_t> Descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile(entry.path() / "stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> found{root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == found[i]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

// A FUSE client serving a mount on a folder that is there: started, waited for until the mount
// is there, and when it goes unmounted, then ended.
class FuseClient {
 public:
  FuseClient(const std::vector<std::string>& command, const std::string& mountPoint,
             const std::string& log, const std::vector<std::string>& environment = {})
      : driver_(StartProgram(command, log, environment)), mount_(mountPoint) {
    const bool mounted = WaitUntil([&] { return MountedAt(mountPoint) || driver_.Ended(); });
    if (!mounted || !MountedAt(mountPoint)) {
      ADD_FAILURE() << command.front() << " did not mount " << mountPoint << ":\n" << ReadFile(log);
    }
  }

 private:
  StartedProcess driver_;
  MountGuard mount_;  // unmounted before the driver is asked to end
};

// Waits until a server listens on port; a failure names it and shows its log.
inline void WaitForServer(const StartedProcess& server, int port, const std::string& log) {
  const bool started = WaitUntil([&] { return Listening(port) || server.Ended(); });
  if (!started || !Listening(port)) {
    ADD_FAILURE() << "the server does not listen on port " << port << ":\n" << ReadFile(log);
  }
}

}  // namespace testing_support
