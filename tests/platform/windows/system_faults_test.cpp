// The reserving pass on Windows where the search, the read of a source, the flush, the rename or
// the close fail as disks and shares make them fail, and wine never does: the platform's table of
// system calls is given calls that fail in their place. The tests of PassOnANetworkDrive run with
// a network drive mapped (tests/support/wine_network_drive.sh).

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/reserving/reserving.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/unique_handle.h"
#include "windows_test_support.h"

namespace {

using reserving::EntryStatus;
using testing_support::Join;
using testing_support::MakeFolder;
using testing_support::NetworkDrive;
using testing_support::NetworkShare;
using testing_support::Read;
using testing_support::WindowsTempFolder;
using testing_support::Write;

constexpr DWORD NetworkNameDeleted = ERROR_NETNAME_DELETED;  // a share gone mid-way

void SetReadOnly(const std::string& path, bool readOnly) {
  if (!SetFileAttributesW(platform::SystemPath(path).c_str(),
                          readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL)) {
    throw std::runtime_error("cannot set the attributes of " + path);
  }
}

// The names in folder, "." and ".." left out.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((platform::SystemPath(folder) + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = platform::Utf8Text(entry.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Other bytes over the file's own, through a handle of its own, as another program saves it while
// the copy holds it open.
void RewriteInPlace(const std::wstring& path, const std::string& bytes) {
  const platform::UniqueHandle file(CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, 0, nullptr));
  DWORD written = 0;
  if (!file.IsOpen() ||
      !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    ADD_FAILURE() << "cannot rewrite the source: error " << GetLastError();
  }
}

struct Heard {
  std::string path;
  EntryStatus status;
  int code;  // of the failure told, 0 for none
  std::string why;
};

// What the fake calls of a test need to know; plain functions cannot hold it themselves.
struct FaultState {
  int calls = 0;
  std::wstring source;  // the file to rewrite while it is read
};
FaultState state;

class PassWithFaults : public testing::Test {
 public:
  PassWithFaults() {
    MakeFolder(source);
    state = {};
  }
  // The system's own calls again, whatever the test did.
  ~PassWithFaults() override { platform::Calls() = platform::SystemCalls(); }

  std::vector<Heard> Run() { return Run(reserve); }
  std::vector<Heard> Run(const std::string& into) {
    std::vector<Heard> heard;
    summary = reserver.RunPass(source, into, "pas", [&](const reserving::EntryOutcome& outcome) {
      heard.push_back({outcome.path, outcome.status, outcome.failure ? outcome.failure->Code() : 0,
                       outcome.failure ? outcome.failure->what() : ""});
    });
    return heard;
  }

  WindowsTempFolder folder;
  const std::string source = Join(folder.Path(), "source");
  const std::string reserve = Join(folder.Path(), "reserve");
  reserving::Reserver reserver;
  reserving::PassSummary summary;
};

// A search that fails for another reason than finding nothing tells the source unreadable, with
// the system's code; what was listed before the failure is still reserved.
TEST_F(PassWithFaults, ASearchThatFailsTellsTheSourceUnreadable) {
  Write(Join(source, "a.pas"), "a");
  Write(Join(source, "b.pas"), "b");
  const struct {
    const char* what;
    platform::SystemCalls calls;
    int code;            // of the source's failure, 0 for none
    std::size_t listed;  // entries heard of
  } cases[] = {
      {"the first search refused",
       {.findFirstFileEx = [](LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID,
                              DWORD) -> HANDLE {
         SetLastError(ERROR_ACCESS_DENIED);
         return INVALID_HANDLE_VALUE;
       }},
       ERROR_ACCESS_DENIED,
       0},
      {"nothing found",
       {.findFirstFileEx = [](LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID,
                              DWORD) -> HANDLE {
         SetLastError(ERROR_FILE_NOT_FOUND);
         return INVALID_HANDLE_VALUE;
       }},
       0,
       0},
      {"the share gone after the first entry",
       {.findNextFile = [](HANDLE, LPWIN32_FIND_DATAW) -> BOOL {
         SetLastError(NetworkNameDeleted);
         return FALSE;
       }},
       static_cast<int>(NetworkNameDeleted),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Calls() = c.calls;
    const std::vector<Heard> heard = Run();
    platform::Calls() = platform::SystemCalls();
    EXPECT_EQ(summary.sourceFailure.has_value(), c.code != 0);
    if (summary.sourceFailure) {
      EXPECT_EQ(summary.sourceFailure->Code(), c.code) << summary.sourceFailure->what();
      EXPECT_EQ(summary.sourceFailure->Path(), source);
    }
    ASSERT_EQ(heard.size(), c.listed);
    for (const Heard& entry : heard) {
      EXPECT_NE(entry.status, EntryStatus::Failed) << entry.why;
      const std::string name = entry.path.substr(source.size() + 1);
      EXPECT_EQ(Read(Join(reserve, name)), Read(entry.path));
    }
  }
}

// A copy whose flush or rename fails leaves the old copy as it was, and no temporary behind, and
// fails with the system's code.
TEST_F(PassWithFaults, ACopyThatCannotBeFlushedOrInstalledKeepsTheOldOne) {
  Write(Join(source, "a.pas"), "new");
  MakeFolder(reserve);
  Write(Join(reserve, "a.pas"), "old");
  const struct {
    const char* what;
    platform::SystemCalls calls;
    int code;
  } cases[] = {
      {"the flush fails",
       {.flushFileBuffers = [](HANDLE) -> BOOL {
         SetLastError(ERROR_IO_DEVICE);
         return FALSE;
       }},
       ERROR_IO_DEVICE},
      {"the rename fails",
       {.moveFileEx = [](LPCWSTR, LPCWSTR, DWORD) -> BOOL {
         SetLastError(ERROR_SHARING_VIOLATION);
         return FALSE;
       }},
       ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Calls() = c.calls;
    const std::vector<Heard> heard = Run();
    platform::Calls() = platform::SystemCalls();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].status, EntryStatus::Failed);
    EXPECT_EQ(heard[0].code, c.code) << heard[0].why;
    EXPECT_EQ(Read(Join(reserve, "a.pas")), "old");
    EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
  }
  // With the calls back, the copy is made.
  ASSERT_EQ(Run().front().status, EntryStatus::Copied);
  EXPECT_EQ(Read(Join(reserve, "a.pas")), "new");
}

// The source is rewritten, its size kept, once the copy has read its first bytes: the copy is
// torn, and fails instead of taking the old one's place.
TEST_F(PassWithFaults, ASourceChangedWhileCopiedFails) {
  const std::string path = Join(source, "a.pas");
  Write(path, "first version");
  MakeFolder(reserve);
  Write(Join(reserve, "a.pas"), "old copy");
  state.source = platform::SystemPath(path);
  platform::Calls().readFile = [](HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                                  LPOVERLAPPED overlapped) -> BOOL {
    const BOOL done = ReadFile(file, buffer, size, read, overlapped);
    if (state.calls++ == 0) RewriteInPlace(state.source, "other version");
    return done;
  };
  const std::vector<Heard> heard = Run();
  platform::Calls() = platform::SystemCalls();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].status, EntryStatus::Failed);
  EXPECT_EQ(heard[0].why, "source changed while being copied");
  EXPECT_EQ(Read(Join(reserve, "a.pas")), "old copy");
  EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
}

// A source that reports size 0 and reads on and on (a file of a filesystem that tells no size) is
// read up to a bound, then fails by name, leaving the old copy. The fake ends at 80 MiB, so that
// a copy without the bound ends too.
TEST_F(PassWithFaults, ASourceOfSizeZeroThatReadsOnFailsAtTheBound) {
  const std::string path = Join(source, "a.pas");
  Write(path, "");
  MakeFolder(reserve);
  Write(Join(reserve, "a.pas"), "old copy");
  platform::Calls().readFile = [](HANDLE, LPVOID buffer, DWORD size, LPDWORD read,
                                  LPOVERLAPPED) -> BOOL {
    constexpr int Reads = 80;
    constexpr DWORD ReadSize = 1 << 20;
    *read = state.calls++ < Reads ? std::min(size, ReadSize) : 0;
    std::fill_n(static_cast<char*>(buffer), *read, 'x');
    return TRUE;
  };
  const std::vector<Heard> heard = Run();
  platform::Calls() = platform::SystemCalls();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].status, EntryStatus::Failed);
  EXPECT_EQ(heard[0].why,
            "it reports size 0 yet holds more than 64 MiB, the most read from such a file");
  EXPECT_EQ(Read(Join(reserve, "a.pas")), "old copy");
  EXPECT_EQ(NamesIn(reserve), std::vector<std::string>{"a.pas"});
}

// Windows refuses to rename a file onto a read-only one (wine does not): a read-only old copy,
// such as the copy of a read-only source, is replaced pass after pass all the same.
TEST_F(PassWithFaults, ReplacesAReadOnlyCopyPassAfterPass) {
  platform::Calls().moveFileEx = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
    const DWORD attributes = GetFileAttributesW(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return MoveFileExW(from, to, flags);
  };
  const std::string path = Join(source, "a.pas");
  MakeFolder(reserve);
  Write(Join(reserve, "a.pas"), "someone's read-only copy");
  SetReadOnly(Join(reserve, "a.pas"), true);
  for (const char* version : {"version 1", "version 2", "version 3"}) {
    SCOPED_TRACE(version);
    if (GetFileAttributesW(platform::SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
      SetReadOnly(path, false);
    }
    Write(path, version);
    SetReadOnly(path, true);
    const std::vector<Heard> heard = Run();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].status, EntryStatus::Copied) << heard[0].why;
    EXPECT_EQ(Read(Join(reserve, "a.pas")), version);
  }
}

// Refuses, as SMB servers do, to rename a file that is still open.
BOOL RenameRefusedWhileOpen(LPCWSTR from, LPCWSTR to, DWORD flags) {
  const HANDLE alone = CreateFileW(from, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (alone == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
  return MoveFileExW(from, to, flags);
}

// The device of every handle remote, as a folder reached through a link onto a share has it.
NTSTATUS RemoteDevice(HANDLE, PIO_STATUS_BLOCK, PVOID information, ULONG size,
                      FS_INFORMATION_CLASS kind) {
  if (kind != FileFsDeviceInformation || size < sizeof(FILE_FS_DEVICE_INFORMATION)) {
    return static_cast<NTSTATUS>(0xC0000002L);  // STATUS_NOT_IMPLEMENTED
  }
  *static_cast<FILE_FS_DEVICE_INFORMATION*>(information) = {FILE_DEVICE_DISK_FILE_SYSTEM, 0x10};
  return 0;
}

// A reserve folder on the network drive mapped for the test, besides the local one.
class PassOnANetworkDrive : public PassWithFaults {
 public:
  void SetUp() override {
    if (NetworkDrive().empty()) GTEST_SKIP() << "no network drive mapped";
    ASSERT_EQ(GetDriveTypeW(platform::WideText(NetworkDrive()).c_str()), DRIVE_REMOTE);
    share.emplace(NetworkDrive());
    shared = Join(share->Path(), "reserve");
    sharedByUnc = NetworkShare() + share->Path().substr(NetworkDrive().size()) + "\\by-unc";
  }

  std::optional<WindowsTempFolder> share;
  std::string shared;       // the reserve folder on the share
  std::string sharedByUnc;  // another, reached by its UNC path
};

// On a share the copy is closed before it is renamed into place; on a local disk it is renamed
// open, as before, so that even a killed run leaves no temporary there.
TEST_F(PassOnANetworkDrive, ACopyIsClosedBeforeItIsRenamedOnlyOnAShare) {
  const struct {
    const char* what;
    std::string reserve;
    decltype(platform::SystemCalls::queryVolumeInformation) device;
    bool closedFirst;
  } cases[] = {
      {"a mapped network drive", shared, platform::SystemCalls().queryVolumeInformation, true},
      {"a UNC path", sharedByUnc, platform::SystemCalls().queryVolumeInformation, true},
      {"a folder whose device is remote", reserve, RemoteDevice, true},
      {"a local disk", reserve, platform::SystemCalls().queryVolumeInformation, false},
  };
  Write(Join(source, "a.pas"), "new");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFolder(c.reserve);
    Write(Join(c.reserve, "a.pas"), "old");
    platform::Calls().moveFileEx = RenameRefusedWhileOpen;
    platform::Calls().queryVolumeInformation = c.device;
    const std::vector<Heard> heard = Run(c.reserve);
    platform::Calls() = platform::SystemCalls();
    ASSERT_EQ(heard.size(), 1u);
    if (c.closedFirst) {
      EXPECT_EQ(heard[0].status, EntryStatus::Copied) << heard[0].why;
      EXPECT_EQ(Read(Join(c.reserve, "a.pas")), "new");
    } else {
      EXPECT_EQ(heard[0].code, ERROR_SHARING_VIOLATION) << heard[0].why;
      EXPECT_EQ(Read(Join(c.reserve, "a.pas")), "old");
    }
    EXPECT_EQ(NamesIn(c.reserve), std::vector<std::string>{"a.pas"});
  }
}

// A close that fails on a share (the server could not keep what it was sent) fails the copy with
// the system's code; the old copy stays, and the temporary, closed, is removed.
TEST_F(PassOnANetworkDrive, ACopyWhoseCloseFailsKeepsTheOldOne) {
  Write(Join(source, "a.pas"), "new");
  MakeFolder(shared);
  Write(Join(shared, "a.pas"), "old");
  platform::Calls().closeHandle = [](HANDLE handle) -> BOOL {
    CloseHandle(handle);
    SetLastError(ERROR_UNEXP_NET_ERR);
    return FALSE;
  };
  const std::vector<Heard> heard = Run(shared);
  platform::Calls() = platform::SystemCalls();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].status, EntryStatus::Failed);
  EXPECT_EQ(heard[0].code, ERROR_UNEXP_NET_ERR) << heard[0].why;
  EXPECT_EQ(heard[0].path, Join(source, "a.pas"));
  EXPECT_EQ(Read(Join(shared, "a.pas")), "old");
  EXPECT_EQ(NamesIn(shared), std::vector<std::string>{"a.pas"});
}

}  // namespace
