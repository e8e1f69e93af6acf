#pragma once

// Real network shares: servers on the loopback of the test's own network namespace, their
// folders mounted through the FUSE clients people use: sshd and sshfs, smbd and smbnetfs, rclone
// serving WebDAV and rclone mount. Configurations, keys, logs and caches are made in the test's
// private scratch folder; servers and clients end with the share, and at the latest with the
// test's own processes.
//
//   const std::unique_ptr<SftpShare> share = SftpServed();
//   if (share == nullptr) return;

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "private_mounts.h"
#include "rerun.h"
#include "served_programs.h"
#include "started_process.h"
#include "temp_folder.h"

namespace testing_support {

// The reason a share cannot be served on this machine: FUSE or one of the programs is missing.
inline std::optional<std::string> MissingForShare(const std::vector<std::string>& programs) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "this machine has no /dev/fuse";
  for (const std::string& program : programs) {
    if (ProgramPath(program).empty()) return program + " is not installed";
  }
  return std::nullopt;
}

// A server's folder as the server holds it, and as a client mounted it.
class NetworkShare {
 public:
  NetworkShare(const std::string& scratch, const std::string& kind)
      : scratch_(scratch), serverFolder_(scratch + "/" + kind + "-server-folder") {
    MakeFolder(serverFolder_);
  }
  virtual ~NetworkShare() = default;
  NetworkShare(const NetworkShare&) = delete;
  NetworkShare& operator=(const NetworkShare&) = delete;

  // Why this machine cannot serve the share; nothing is started then.
  const std::optional<std::string>& SkipReason() const { return skipReason_; }
  // The folder on the server, to change files there behind the client's back.
  const std::string& ServerFolder() const { return serverFolder_; }
  // The same folder, mounted.
  const std::string& Mounted() const { return mounted_; }
  // Waits until what was written through the mount is on the server (a client may upload later).
  virtual void Settle() {}

 protected:
  std::string scratch_;
  std::string serverFolder_;
  std::string mounted_;
  std::optional<std::string> skipReason_;
};

// How an sshd serves its folder, and how sshfs mounts it.
struct SftpOptions {
  // The sftp-server's soft limit of open files, as a service has it; 0 keeps the test's own.
  int serverOpenFiles = 0;
  // As sshfs -o takes them, besides those of the fixture; ssh's own options among them
  // (ServerAliveInterval=1).
  std::vector<std::string> mountOptions = {};
};

// sshd with root's login by a key made for it, and its folder mounted by sshfs.
class SftpShare : public NetworkShare {
 public:
  explicit SftpShare(const std::string& scratch, SftpOptions options = {})
      : NetworkShare(scratch, "sftp"), options_(std::move(options)) {
    skipReason_ = MissingForShare({"sshd", "sshfs", "ssh", "ssh-keygen"});
    const std::string sftpServer = SftpServerProgram();
    if (!skipReason_ && sftpServer.empty()) skipReason_ = "sftp-server is not installed";
    if (skipReason_) return;
    const std::string keys = scratch_ + "/ssh";
    MakeFolder(keys);
    for (const char* key : {"host_key", "client_key"}) {
      EXPECT_EQ(RunProgram({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys + "/" + key}),
                0);
    }
    Configure(keys, sftpServer);
    if (!PrivilegeSeparationFolder()) return;
    const std::string log = scratch_ + "/sshd.log";
    server_.emplace(
        StartProgram({ProgramPath("sshd"), "-D", "-e", "-f", keys + "/sshd_config"}, log));
    WaitForServer(*server_, 22, log);
    if (testing::Test::HasFailure()) return;
    mounted_ = MountAgain();
  }
  ~SftpShare() override {
    if (frozen_) Thaw();
  }

  // Mounts the server's folder once more, by a connection of its own, as another machine does;
  // the folder it is mounted on.
  std::string MountAgain() {
    const std::string mountPoint = scratch_ + "/sftp-mount-" + std::to_string(clients_.size() + 1);
    std::vector<std::string> command{"sshfs", "-f", "-o",
                                     "ssh_command=ssh -F " + scratch_ + "/ssh/ssh_config"};
    for (const std::string& option : options_.mountOptions)
      command.insert(command.end(), {"-o", option});
    command.insert(command.end(), {"root@127.0.0.1:" + serverFolder_, mountPoint});
    MakeFolder(mountPoint);
    clients_.push_back(std::make_unique<FuseClient>(command, mountPoint, mountPoint + ".log"));
    return mountPoint;
  }

  // Stops the server, and every process it runs for a connection, as a server that no longer
  // answers; Thaw lets them go on.
  void Freeze() {
    server_->Signal(SIGSTOP);
    for (const pid_t pid : Descendants(server_->Pid())) kill(pid, SIGSTOP);
    frozen_ = true;
  }
  void Thaw() {
    for (const pid_t pid : Descendants(server_->Pid())) kill(pid, SIGCONT);
    server_->Signal(SIGCONT);
    frozen_ = false;
  }

 private:
  // The keys' files, and the configurations of sshd and of ssh as sshfs runs it.
  void Configure(const std::string& keys, const std::string& sftpServer) const {
    WriteFile(keys + "/authorized_keys", ReadFile(keys + "/client_key.pub"));
    WriteFile(keys + "/known_hosts", "127.0.0.1 " + ReadFile(keys + "/host_key.pub"));
    std::string subsystem = sftpServer;
    if (options_.serverOpenFiles > 0) {
      subsystem = keys + "/sftp-server";
      WriteFile(subsystem, "#!/bin/sh\nulimit -Sn " + std::to_string(options_.serverOpenFiles) +
                               " || exit 1\nexec " + sftpServer + "\n");
      chmod(subsystem.c_str(), 0755);
    }
    WriteFile(keys + "/sshd_config",
              "ListenAddress 127.0.0.1\nPort 22\nHostKey " + keys + "/host_key\n" +
                  "AuthorizedKeysFile " + keys + "/authorized_keys\n" +
                  "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\nPidFile none\n" +
                  "Subsystem sftp " + subsystem + "\n");
    WriteFile(keys + "/ssh_config", "Host *\n  IdentityFile " + keys +
                                        "/client_key\n  IdentitiesOnly yes\n  UserKnownHostsFile " +
                                        keys + "/known_hosts\n  StrictHostKeyChecking yes\n" +
                                        "  BatchMode yes\n  LogLevel ERROR\n");
  }

  static std::string SftpServerProgram() {
    for (const char* path : {"/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server",
                             "/usr/libexec/sftp-server"}) {
      if (access(path, X_OK) == 0) return path;
    }
    return "";
  }

  // sshd chroots into /run/sshd; where the system's sshd never ran it is missing, and it is made
  // on a /run of the test's own mounts, not in the system's.
  static bool PrivilegeSeparationFolder() {
    if (access("/run/sshd", F_OK) == 0) return true;
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 || mkdir("/run/sshd", 0755) != 0) {
      ADD_FAILURE() << "cannot make /run/sshd in the test's own mounts: " << std::strerror(errno);
      return false;
    }
    mkdir("/run/lock", 01777);
    symlink("/dev/shm", "/run/shm");
    return true;
  }

  SftpOptions options_;
  std::optional<StartedProcess> server_;
  std::vector<std::unique_ptr<FuseClient>> clients_;
  bool frozen_ = false;
};

// smbd sharing its folder as "share" with guests (who act as root), and smbnetfs, which mounts
// the whole network and reaches the share under 127.0.0.1/share. Samba's state, the client's
// configuration (under a HOME of its own) and the logs stay in the scratch folder.
class SmbShare : public NetworkShare {
 public:
  explicit SmbShare(const std::string& scratch) : NetworkShare(scratch, "smb") {
    skipReason_ = MissingForShare({"smbd", "smbnetfs"});
    if (skipReason_) return;
    const std::string state = scratch_ + "/samba";
    WriteServerConfiguration(state);
    // The RPC helpers smbd starts log where Samba was built to, whatever the configuration says.
    if (access("/var/log/samba", F_OK) == 0) {
      MakeFolder(state + "/system-log");
      ExpectBound(state + "/system-log", "/var/log/samba");
    }
    const std::string log = scratch_ + "/smbd.log";
    server_.emplace(StartProgram({ProgramPath("smbd"), "--foreground", "--no-process-group",
                                  "--debug-stdout", "--configfile=" + scratch_ + "/smb.conf"},
                                 log));
    WaitForServer(*server_, 445, log);
    if (testing::Test::HasFailure()) return;
    MountNetwork();
  }

 private:
  // Samba's folders, all in state, and the share.
  void WriteServerConfiguration(const std::string& state) const {
    MakeFolder(state);
    std::string global = "[global]\n";
    for (const char* folder : {"private dir", "lock directory", "state directory",
                               "cache directory", "pid directory", "ncalrpc dir"}) {
      std::string name = folder;
      std::replace(name.begin(), name.end(), ' ', '-');
      MakeFolder(state + "/" + name);
      global += std::string("  ") + folder + " = " + state + "/" + name + "\n";
    }
    WriteFile(scratch_ + "/smb.conf",
              global + "  passdb backend = tdbsam:" + state + "/private-dir/passdb.tdb\n" +
                  "  log file = " + state + "/log\n" +
                  "  server role = standalone server\n  interfaces = lo\n" +
                  "  bind interfaces only = yes\n  smb ports = 445\n  disable netbios = yes\n" +
                  "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n" +
                  "  disable spoolss = yes\n  map to guest = Bad User\n  guest account = root\n" +
                  "[share]\n  path = " + serverFolder_ +
                  "\n  read only = no\n  guest ok = yes\n  force user = root\n");
  }

  // smbnetfs, with its configuration under a HOME of its own, and the share as it reaches it.
  void MountNetwork() {
    const std::string home = scratch_ + "/smbnetfs-home";
    MakeFolder(home);
    MakeFolder(home + "/.smb");
    WriteFile(home + "/.smb/smb.conf", "[global]\n  client min protocol = SMB2\n");
    // smbnetfs takes its credentials only from a file no one else may read.
    WriteFile(home + "/.smb/smbnetfs.conf", "auth \"guest\" \"\"\n");
    chmod((home + "/.smb/smbnetfs.conf").c_str(), 0600);
    const std::string network = scratch_ + "/smbnetfs-mount";
    MakeFolder(network);
    client_ =
        std::make_unique<FuseClient>(std::vector<std::string>{"smbnetfs", "-f", network}, network,
                                     network + ".log", std::vector<std::string>{"HOME=" + home});
    if (testing::Test::HasFailure()) return;
    // smbnetfs connects when the share is first looked at.
    const std::string share = network + "/127.0.0.1/share";
    if (!WaitUntil([&] { return std::filesystem::is_directory(share); })) {
      ADD_FAILURE() << "smbnetfs does not reach " << share << ":\n" << ReadFile(network + ".log");
      return;
    }
    mounted_ = share;
  }

  static void ExpectBound(const std::string& from, const std::string& to) {
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ADD_FAILURE() << "cannot bind " << from << " on " << to << ": " << std::strerror(errno);
    }
  }

  std::optional<StartedProcess> server_;
  std::unique_ptr<FuseClient> client_;
};

// rclone serving its folder over WebDAV, and rclone mount of it with the VFS cache for writes,
// which the rclone manual asks of programs that open files as ordinary ones do (read and write,
// seek, rename what is written) and which is how people mount a cloud or WebDAV folder for
// their programs. A copy then reaches the server after it is closed, by rclone's own timer.
class WebdavShare : public NetworkShare {
 public:
  static constexpr int ServerPort = 8080;
  static constexpr int ControlPort = 5572;

  explicit WebdavShare(const std::string& scratch) : NetworkShare(scratch, "webdav") {
    skipReason_ = MissingForShare({"rclone"});
    if (skipReason_) return;
    const std::string config = scratch_ + "/rclone.conf";
    WriteFile(config, "[share]\ntype = webdav\nurl = http://127.0.0.1:" +
                          std::to_string(ServerPort) + "/\nvendor = other\n");
    const std::string home = scratch_ + "/rclone-home";
    MakeFolder(home);
    environment_ = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                    "XDG_CACHE_HOME=" + home + "/.cache", "RCLONE_CONFIG=" + config};
    const std::string log = scratch_ + "/rclone-serve.log";
    server_.emplace(StartProgram({"rclone", "serve", "webdav", "--addr",
                                  "127.0.0.1:" + std::to_string(ServerPort), serverFolder_},
                                 log, environment_));
    WaitForServer(*server_, ServerPort, log);
    if (testing::Test::HasFailure()) return;
    const std::string mountPoint = scratch_ + "/rclone-mount";
    MakeFolder(mountPoint);
    client_ = std::make_unique<FuseClient>(
        std::vector<std::string>{"rclone", "mount", "--vfs-cache-mode", "writes", "--cache-dir",
                                 scratch_ + "/rclone-cache", "--rc", "--rc-no-auth", "--rc-addr",
                                 "127.0.0.1:" + std::to_string(ControlPort), "share:", mountPoint},
        mountPoint, mountPoint + ".log", environment_);
    if (testing::Test::HasFailure()) return;
    mounted_ = mountPoint;
  }

  // Asks rclone mount until no upload waits or runs.
  void Settle() override {
    const std::string stats = scratch_ + "/rclone-stats";
    const bool settled = WaitUntil([&] {
      if (RunProgram({"sh", "-c",
                      "rclone rc --url http://127.0.0.1:" + std::to_string(ControlPort) +
                          "/ vfs/stats >" + stats}) != 0) {
        return false;
      }
      const std::string text = ReadFile(stats);
      return text.find("\"uploadsInProgress\": 0") != std::string::npos &&
             text.find("\"uploadsQueued\": 0") != std::string::npos;
    });
    EXPECT_TRUE(settled) << "rclone mount did not upload everything:\n"
                         << ReadFile(stats) << ReadFile(scratch_ + "/rclone-mount.log");
  }

 private:
  std::vector<std::string> environment_;
  std::optional<StartedProcess> server_;
  std::unique_ptr<FuseClient> client_;
};

// Each kind of share, to run one test on all of them.
struct ShareKind {
  const char* name;
  std::unique_ptr<NetworkShare> (*start)(const std::string& scratch);
};

inline void PrintTo(const ShareKind& share, std::ostream* out) { *out << share.name; }

template <typename Share>
std::unique_ptr<NetworkShare> StartShareOf(const std::string& scratch) {
  return std::make_unique<Share>(scratch);
}

inline const ShareKind ShareKinds[] = {
    {"Sftp", StartShareOf<SftpShare>},
    {"Smb", StartShareOf<SmbShare>},
    {"Webdav", StartShareOf<WebdavShare>},
};

// The share, served in a re-run of the test with a network of its own; nullptr where the test is
// to end (the re-run is over, the machine cannot serve it, or it failed to start).
template <typename Start>
auto Served(const Start& start) -> decltype(start(std::string())) {
  const char* scratch = ScratchInPrivateMounts(Isolation::MountsAndNetwork);
  if (scratch == nullptr) return nullptr;
  auto share = start(scratch);
  if (share->SkipReason()) {
    GTEST_MESSAGE_(share->SkipReason()->c_str(), ::testing::TestPartResult::kSkip);
    return nullptr;
  }
  if (testing::Test::HasFailure()) return nullptr;
  return share;
}

inline std::unique_ptr<SftpShare> SftpServed(const SftpOptions& options = {}) {
  return Served(
      [&](const std::string& scratch) { return std::make_unique<SftpShare>(scratch, options); });
}

// A first pass, a pass after the sources changed and a pass over unchanged sources, each made by
// pass(what) over source: an empty file, a small one, one of 3 MiB and a name with a space; then
// one rewritten, one grown and one new.
template <typename Pass>
void PassesOverChangingSources(const std::string& source, const Pass& pass) {
  MakeFolder(source);
  WriteFile(source + "/empty.pas", "");
  WriteFile(source + "/small.pas", "first version");
  WriteFile(source + "/big.pas", Pattern(std::size_t{3} << 20));
  WriteFile(source + "/Report 2026.pas", Pattern(70'000));
  pass("first pass");
  WriteFile(source + "/small.pas", "other version");
  WriteFile(source + "/big.pas", Pattern((std::size_t{3} << 20) + 1));
  WriteFile(source + "/new.pas", "new");
  pass("pass after the sources changed");
  pass("pass over unchanged sources");
}

// The reserve holds exactly the source's files, byte for byte, as the server keeps them.
inline void ExpectReserveEqualsSource(const std::string& source, const std::string& serverReserve) {
  EXPECT_EQ(EntriesOf(serverReserve), EntriesOf(source)) << "temporaries or files left over";
  for (const std::string& name : EntriesOf(source)) {
    EXPECT_TRUE(ReadFile(serverReserve + "/" + name) == ReadFile(source + "/" + name))
        << name << " differs from its source";
  }
}

// The arguments that run a program as another machine would: under another host name (a UTS
// namespace of its own), seeing the same mounts. Put before the program and its arguments.
inline std::vector<std::string> AsMachine(const std::string& hostname) {
  return {"unshare", "-u", "--", "sh", "-c", "hostname \"$0\" && exec \"$@\"", hostname};
}

}  // namespace testing_support
