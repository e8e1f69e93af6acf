/*
 * Starts addresses, documents and programs through ShellExecute and checks what ran, with which
 * arguments, in which folder, and which Windows result came back. A fake desktop provides the
 * opener and the programs; a test sets them up, makes the call, then takes the record of the run
 * and compares it. Addresses, documents and folders go to the opener, executables are started
 * directly. The failure table covers the codes for what cannot be started, and the last tests
 * cover denied access and the reaping of ended children.
 */
#include "platform/shell_execute.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_desktop.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "rerun.h"

namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// The value of SW_SHOW on Windows; every call here passes it.
constexpr int SwShow = 5;

// Windows' convention for ShellExecute: results above 32 mean success, so 31 is still an error.
bool Succeeded(int result) { return result > 32; }

// "@" in a case stands for the fake desktop's folder.
std::string Expand(const std::string& text, const std::string& folder) {
  // The cases are built before a test has its fake desktop, so they cannot hold its folder yet.
  // With the folder "/tmp/d", "@/missing.txt" becomes "/tmp/d/missing.txt".
  std::string expanded;
  for (const char c : text) expanded += c == '@' ? folder : std::string(1, c);
  return expanded;
}

class ShellExecuteTest : public testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so openers, programs and records do not carry
  // over from one to the next.
  FakeDesktop desktop;
};

TEST_F(ShellExecuteTest, HandsAddressesToTheOpenerAsOneUnchangedArgument) {
  desktop.AddOpener("exit 0");
  // A file that would appear only if some shell ran the commands hidden in the targets; its
  // absence at the end shows that they stayed text.
  const std::string trap = desktop.Path("trap");
  const std::vector<std::string> targets = {
      "https://example.org/",
      "mailto:someone@example.org?subject=Hi%20there",
      "file:///nowhere/at/all.txt",
      "https://example.org/$(touch " + trap + ");touch " + trap + " `touch " + trap + "`|touch " +
          trap + "&& echo * ~",
      "x-private+scheme.2:'single' \"double\" \\back\nnew line\t${HOME}",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // The parameters are dropped for an address: the opener must get the target as its one
    // argument.
    EXPECT_TRUE(Succeeded(platform::ShellExecute(target, "ignored words", "", SwShow)));
    const auto run = desktop.TakeRun(desktop.OpenerPath());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, Arguments{target});
  }
  EXPECT_FALSE(fs::exists(trap));
}

// A program that raised its limit on open files and took its stop signals on a thread of their
// own starts others (the opener, and the browser it starts) with the limit and the signal mask it
// had before, not thousands of files and stops held off for ever. The program started tells what
// it got: not through /bin/sh, which clears the mask it is given.
TEST_F(ShellExecuteTest, AProgramStartedGetsTheLimitAndTheSignalMaskTheProcessStartedWith) {
  rlimit usual{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &usual), 0);
  constexpr rlim_t Starting = 256;
  if (usual.rlim_max <= Starting) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  // Lowers the soft limit to 256 and leaves the hard one, so that RaiseOpenFileLimit has room to
  // raise it and the program started can be seen to get 256 back.
  const rlimit starting{Starting, usual.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &starting), 0);
  platform::InstallStopHandlers();
  platform::RaiseOpenFileLimit();
  rlimit raised{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &raised), 0);
  EXPECT_GT(raised.rlim_cur, Starting);
  const std::string teller = desktop.Path("bin/tell-start");
  // The answer goes to .told before .done is made, so once .done exists the limit and mask are
  // there to be read. The mask is taken from SigBlk in /proc, which is hexadecimal.
  WriteFileWithMode(teller,
                    "#!/usr/bin/env python3\n"
                    "import resource, sys\n"
                    "status = open('/proc/self/status').read()\n"
                    "mask = status.split('SigBlk:')[1].split()[0]\n"
                    "soft = resource.getrlimit(resource.RLIMIT_NOFILE)[0]\n"
                    "open(sys.argv[0] + '.told', 'w').write(f'{soft} {mask}')\n"
                    "open(sys.argv[0] + '.done', 'w').close()\n",
                    0755);

  EXPECT_TRUE(Succeeded(platform::ShellExecute(teller, "", "", SwShow)));

  // ShellExecute may return before the program has written its answer, so the test polls for it,
  // for 30 seconds at most.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!desktop.Ran(teller) && std::chrono::steady_clock::now() < patience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(desktop.Ran(teller));
  std::istringstream told(testing_support::ReadFile(teller + ".told"));
  rlim_t soft = 0;
  std::string mask;
  told >> soft >> mask;
  EXPECT_EQ(soft, Starting);
  const std::uint64_t blocked = std::stoull(mask, nullptr, 16);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Signal n is bit n - 1 of the mask: SIGHUP, 1, is 0x1, SIGINT, 2, is 0x2 and SIGTERM, 15, is
    // 0x4000.
    EXPECT_EQ(blocked & (std::uint64_t{1} << (signal - 1)), 0u) << mask;
  }
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  // The old limit is for the started program alone; the calling process must keep its raised one.
  EXPECT_EQ(after.rlim_cur, raised.rlim_cur);
  setrlimit(RLIMIT_NOFILE, &usual);
}

TEST_F(ShellExecuteTest, HandsDocumentsAndFoldersToTheOpenerByFullPath) {
  desktop.AddOpener("exit 0");
  const std::string& folder = desktop.Folder();
  WriteFileWithMode(desktop.Path("notes.txt"), "notes", 0644);
  WriteFileWithMode(desktop.Path("-n"), "looks like an option", 0644);
  fs::create_directory(desktop.Path("sub"));
  struct Case {
    std::string fileName, folder, argument, runFolder;
  };
  // "-n" has to arrive as a full path, or the opener could take it for an option. "../notes.txt"
  // is put after the folder without being shortened, so "sub/.." stays in the argument. With no
  // folder given, the opener runs in the current one.
  const std::vector<Case> cases = {
      {desktop.Path("notes.txt"), "", desktop.Path("notes.txt"), CurrentFolder()},
      {"notes.txt", folder, desktop.Path("notes.txt"), folder},
      {"-n", folder, desktop.Path("-n"), folder},
      {"sub", folder, desktop.Path("sub"), folder},
      {"../notes.txt", desktop.Path("sub"), desktop.Path("sub/../notes.txt"), desktop.Path("sub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName + " in " + c.folder);
    EXPECT_TRUE(Succeeded(platform::ShellExecute(c.fileName, "", c.folder, SwShow)));
    const auto run = desktop.TakeRun(desktop.OpenerPath());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, Arguments{c.argument});
    EXPECT_EQ(run->folder, c.runFolder);
  }
}

TEST_F(ShellExecuteTest, StartsExecutablesDirectlyWithShellWordsInTheFolder) {
  desktop.AddOpener("exit 0");
  const std::string program = desktop.Path("program");
  desktop.WriteFake(program, "exit 0");
  const std::string work = desktop.Path("work folder");
  fs::create_directory(work);
  const std::string trap = desktop.Path("trap");
  // Words are split and unquoted as a shell does it, but nothing is expanded: the double space
  // inside quotes stays, \$PATH becomes the text $PATH, "" stays as an empty argument, and $(touch
  // ...) and * are passed on as they stand. That makes nine arguments.
  const std::string parameters =
      "plain \"two  words\" 'single $HOME' \\$PATH back\\ slash \"\" "
      "'semi;colon|pipe' \"$(touch " +
      trap + ")\" *";

  EXPECT_TRUE(Succeeded(platform::ShellExecute(program, parameters, work, SwShow)));

  const auto run = desktop.TakeRun(program);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (Arguments{"plain", "two  words", "single $HOME", "$PATH", "back slash",
                                       "", "semi;colon|pipe", "$(touch " + trap + ")", "*"}));
  EXPECT_EQ(run->folder, work);
  // An executable must not go through the opener as a document would.
  EXPECT_FALSE(desktop.Ran(desktop.OpenerPath()));
  EXPECT_FALSE(fs::exists(trap));
}

// Names without "/" are programs on PATH first; other relative names come from the folder.
TEST_F(ShellExecuteTest, FindsProgramsOnPathThenInTheFolder) {
  const std::string onPath = desktop.Path("bin/tool");
  const std::string inFolder = desktop.Path("tool");
  const std::string other = desktop.Path("other");
  desktop.WriteFake(onPath, "exit 0");
  desktop.WriteFake(inFolder, "exit 0");
  desktop.WriteFake(other, "exit 0");
  struct Case {
    std::string fileName, folder, ranFake;
  };
  // "tool" exists in both places, and the one on PATH wins even when a folder is given; "./tool"
  // has a slash and so means the folder's. "other" is not on PATH, so the search falls back to the
  // folder.
  const std::vector<Case> cases = {
      {"tool", "", onPath},
      {"tool", desktop.Folder(), onPath},
      {"./tool", desktop.Folder(), inFolder},
      {"other", desktop.Folder(), other},
      {other, "", other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName + " in " + c.folder);
    EXPECT_TRUE(Succeeded(platform::ShellExecute(c.fileName, "", c.folder, SwShow)));
    const auto run = desktop.TakeRun(c.ranFake);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->folder, c.folder.empty() ? CurrentFolder() : c.folder);
    // No other fake ran, and the record of the one that did has been taken.
    for (const std::string& fake : {onPath, inFolder, other}) {
      EXPECT_FALSE(desktop.Ran(fake)) << fake;
    }
  }
}

TEST_F(ShellExecuteTest, PassesLongTextsWhole) {
  desktop.AddOpener("exit 0");
  const std::string program = desktop.Path("program");
  desktop.WriteFake(program, "exit 0");
  const std::string address = "https://example.org/";
  // Lengths just below and at 1024, and one far above, would show a text cut to a fixed size. The
  // address has 20 characters, so for 1024 it is filled up with 1004 more.
  for (const std::size_t length : {1023u, 1024u, 5000u}) {
    SCOPED_TRACE(length);
    const std::string target = address + std::string(length - address.size(), 'a');
    EXPECT_TRUE(Succeeded(platform::ShellExecute(target, "", "", SwShow)));
    const auto opened = desktop.TakeRun(desktop.OpenerPath());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->arguments, Arguments{target});

    const std::string parameter(length, 'p');
    EXPECT_TRUE(Succeeded(platform::ShellExecute(program, parameter, "", SwShow)));
    const auto ran = desktop.TakeRun(program);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->arguments, Arguments{parameter});
  }
}

struct FailureCase {
  std::string name;
  std::optional<std::string> openerEnding;  // none: no opener anywhere on PATH
  std::string fileName;
  std::string folder;
  int expected;
};

// GoogleTest prints a case through this operator; without it, it would show the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class ShellExecuteFailureTest : public testing::TestWithParam<FailureCase> {
 protected:
  FakeDesktop desktop;
};

TEST_P(ShellExecuteFailureTest, ReturnsTheWindowsCode) {
  const FailureCase& c = GetParam();
  WriteFileWithMode(desktop.Path("document.txt"), "text", 0644);
  // The mode makes it executable, so it is started rather than handed to the opener, and the
  // kernel then refuses its format, which gives 11.
  WriteFileWithMode(desktop.Path("garbage"), "neither a script nor a program", 0755);
  desktop.WriteFake(desktop.Path("program"), "exit 0");
  if (c.openerEnding) {
    desktop.AddOpener(*c.openerEnding);
  } else {
    desktop.HidePrograms();
  }
  const std::string& folder = desktop.Folder();

  EXPECT_EQ(
      platform::ShellExecute(Expand(c.fileName, folder), "", Expand(c.folder, folder), SwShow),
      c.expected);
  // No case may start the program, in particular not those whose folder is missing or is a file:
  // that has to be noticed before the start.
  EXPECT_FALSE(desktop.Ran(desktop.Path("program")));
}

// An opener's exit status 2 comes back as 2, while 3, 4 and death by a signal all become 31. No
// opener at all gives 0. A missing folder gives 3 even for an address, though the opener itself
// would have succeeded.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellExecuteFailureTest,
    testing::Values(FailureCase{"MissingFile", "exit 0", "@/missing.txt", "", 2},
                    FailureCase{"MissingBareName", "exit 0", "no-such-program-anywhere", "", 2},
                    FailureCase{"EmptyName", "exit 0", "", "@", 2},
                    FailureCase{"MissingFolderForAProgram", "exit 0", "@/program", "@/missing", 3},
                    FailureCase{"MissingFolderForAnAddress", "exit 0", "https://example.org/",
                                "@/missing", 3},
                    FailureCase{"FileAsFolder", "exit 0", "@/program", "@/document.txt", 3},
                    FailureCase{"NotAProgramFormat", "exit 0", "@/garbage", "", 11},
                    FailureCase{"OpenerFindsNoFile", "exit 2", "file:///nowhere.txt", "", 2},
                    FailureCase{"OpenerFindsNoTool", "exit 3", "https://example.org/", "", 31},
                    FailureCase{"OpenerActionFails", "exit 4", "@/document.txt", "", 31},
                    FailureCase{"OpenerKilled", "kill -9 $$", "https://example.org/", "", 31},
                    FailureCase{"NoOpener", std::nullopt, "https://example.org/", "", 0},
                    FailureCase{"NoOpenerForADocument", std::nullopt, "@/document.txt", "", 0}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ShellExecuteTest, ReportsAccessDenied) {
  // Root passes permission checks that should fail here, so the test does its work as an ordinary
  // user.
  if (testing_support::RerunAsOrdinaryUser()) return;
  const std::string locked = desktop.Path("locked");
  fs::create_directory(locked);
  desktop.WriteFake(locked + "/program", "exit 0");
  desktop.WriteFake(desktop.Path("program"), "exit 0");
  // Without any permission the folder can neither be searched for the program in it nor be entered
  // as the folder to run in; the two calls below try one each.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);

  EXPECT_EQ(platform::ShellExecute(locked + "/program", "", "", SwShow), 5);
  EXPECT_EQ(platform::ShellExecute(desktop.Path("program"), "", locked, SwShow), 5);

  // Opened again first, as nothing inside could be looked up otherwise.
  chmod(locked.c_str(), 0700);
  EXPECT_FALSE(desktop.Ran(locked + "/program"));
  EXPECT_FALSE(desktop.Ran(desktop.Path("program")));
}

TEST_F(ShellExecuteTest, AnOpenerStillRunningCountsAsSuccessAndIsReapedWhenItEnds) {
  // exec puts sleep in the place of the script under the same process number, so the signal below
  // ends the sleep itself. Sixty seconds outlast the call, which must not wait for the opener to
  // end.
  desktop.AddOpener("exec sleep 60");

  EXPECT_TRUE(Succeeded(platform::ShellExecute("https://example.org/", "", "", SwShow)));

  const auto run = desktop.TakeRun(desktop.OpenerPath());
  ASSERT_TRUE(run);
  EXPECT_EQ(kill(run->pid, SIGTERM), 0) << "the opener should still be running";
  // An ended child keeps its process number until its parent waits for it, so the platform has to
  // collect it although the call returned long before.
  EXPECT_TRUE(WaitUntilReaped(run->pid));
}

TEST_F(ShellExecuteTest, AStartedProgramIsReapedWhenItEnds) {
  const std::string program = desktop.Path("program");
  // The exit status of a program started directly does not count: 7 is still a success, unlike an
  // opener's failure.
  desktop.WriteFake(program, "exit 7");

  EXPECT_TRUE(Succeeded(platform::ShellExecute(program, "", "", SwShow)));

  const auto run = desktop.TakeRun(program);
  ASSERT_TRUE(run);
  EXPECT_TRUE(WaitUntilReaped(run->pid));
}

}  // namespace
