// zarvok-reserve.exe under wine, with its reserve folder on a network drive mapped onto a real
// share served on the test's own loopback (sshd through sshfs, smbd through smbnetfs, WebDAV
// through rclone mount): what the program made is checked on the server's side.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network_shares.h"
#include "started_process.h"

namespace {

using testing_support::ExpectReserveEqualsSource;
using testing_support::NetworkShare;
using testing_support::ReadFile;
using testing_support::ShareKinds;
using testing_support::StartProgram;
using testing_support::TempFolder;

// Why wine cannot show the program on a share, where it cannot.
const std::map<std::string, std::string> WineCannot{
    {"Smb",
     "wine renames and removes a file through a handle of its own, which smbnetfs refuses on an "
     "open file (EBUSY), however the program closed it; Windows' own SMB client renames by the "
     "handle, which the server takes"}};

// A Linux path as wine shows it, on its drive Z: (the root).
std::string OnDriveZ(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

class WindowsReserveOnShare : public testing::TestWithParam<testing_support::ShareKind> {
 protected:
  const std::string windowsBuild = ZARVOK_WINDOWS_BUILD;
  TempFolder local;  // the sources and the runs' logs, on the test's own disk
  const std::string source = local / "source";
};

// A first pass, a pass after the sources changed, and a pass over unchanged sources each leave
// the reserve on the server equal to the source, with nothing else in it, and report success,
// whether the reserve is on the mapped drive or reached by its UNC path.
TEST_P(WindowsReserveOnShare, EveryPassLeavesTheReserveEqualToTheSource) {
  if (const auto cannot = WineCannot.find(GetParam().name); cannot != WineCannot.end()) {
    GTEST_SKIP() << cannot->second;
  }
  const std::string program = windowsBuild + "/zarvok-reserve.exe";
  if (access(program.c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no Windows build in " << windowsBuild << " (make windows)";
  }
  const std::unique_ptr<NetworkShare> share = testing_support::Served(GetParam().start);
  if (share == nullptr) return;
  // The reserve folders, as the program is given them and as the server keeps them.
  const struct {
    const char* given;
    std::string onServer;
  } reserves[] = {{"N:\\reserve", share->ServerFolder() + "/reserve"},
                  {"\\\\zarvok\\share\\by-unc", share->ServerFolder() + "/by-unc"}};
  int runs = 0;
  const auto pass = [&](const char* what) {
    for (const auto& reserve : reserves) {
      SCOPED_TRACE(std::string(what) + " into " + reserve.given);
      const std::string log = local / ("run-" + std::to_string(++runs) + ".log");
      const int status =
          StartProgram({"sh", ZARVOK_WINE_NETWORK_DRIVE, windowsBuild + "/wine-run",
                        windowsBuild + "/wineprefix-share-" + GetParam().name, share->Mounted(),
                        program, OnDriveZ(source), reserve.given, "pas"},
                       log)
              .Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ":\n"
                                                                 << ReadFile(log);
      share->Settle();
      ExpectReserveEqualsSource(source, reserve.onServer);
    }
  };
  testing_support::PassesOverChangingSources(source, pass);
}

INSTANTIATE_TEST_SUITE_P(Each, WindowsReserveOnShare, testing::ValuesIn(ShareKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
