// zarvok-reserve.exe as a user runs it: statuses, output, Unicode names, long paths, read-only
// copies.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "reserve_program.h"
#include "windows_test_support.h"

namespace {

using reserve_program::Finished;
using reserve_program::Printed;
using reserve_program::RunReserve;
using testing_support::Join;
using testing_support::MakeFolder;
using testing_support::Read;
using testing_support::WindowsTempFolder;
using testing_support::Write;

// A last-write time an hour back. Setting it moves the change time to now, which the skip trusts
// two seconds later.
void Age(const std::string& path) {
  // Write access to the attributes is all that SetFileTime needs, and OPEN_EXISTING keeps a
  // mistyped path from making a new, empty file.
  const platform::UniqueHandle file(CreateFileW(platform::SystemPath(path).c_str(),
                                                FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // A FILETIME counts units of 100 nanoseconds in two 32-bit halves. Joined into one 64-bit
  // number, the subtraction borrows from the high half when the low one is too small; the hour is
  // 3,600 seconds times 10,000,000 units, 36,000,000,000.
  ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
  time.QuadPart -= 36'000'000'000ull;
  const FILETIME then{time.LowPart, time.HighPart};
  // The two null pointers leave the creation and last-access times as they are.
  if (!SetFileTime(file.Get(), nullptr, nullptr, &then)) throw std::runtime_error("cannot age");
}

class ReserveCommand : public testing::Test {
 public:
  // Members are initialized before this body runs, so the paths are ready. The reserve folder is
  // deliberately not made here: some tests need the program to create it, and the help test needs
  // it to stay absent.
  ReserveCommand() {
    MakeFolder(source);
    MakeFolder(Join(folder.Path(), "cache"));
  }

  // Must stay declared before the two paths: members are initialized in the order of declaration,
  // and both initializers call folder.Path().
  WindowsTempFolder folder;
  std::string source = Join(folder.Path(), "source");
  std::string reserve = Join(folder.Path(), "reserve");
};

// One run of the program and what it must answer. The arguments and the expected text are
// functions, because they hold paths that exist only once the fixture does.
struct StatusCase {
  const char* what;
  // Called just before its own run, so the files one case writes are not there for the cases
  // before it.
  std::function<std::vector<std::string>(ReserveCommand&)> arrange;  // the arguments
  DWORD status;
  // An empty string means that stderr must be empty. Otherwise only the beginning is compared,
  // which leaves out the system's own wording after the last colon.
  std::function<std::string(ReserveCommand&)> errStart;  // how stderr begins
};

TEST_F(ReserveCommand, ExitsWithTheStatusThatSaysWhatWentWrong) {
  const StatusCase cases[] = {
      {"every entry reserved",
       [](ReserveCommand& t) {
         Write(Join(t.source, "a.pas"), "a");
         return std::vector<std::string>{t.source, t.reserve, "pas"};
       },
       0, [](ReserveCommand&) { return std::string(); }},
      {"an entry failed",
       [](ReserveCommand& t) {
         Write(Join(t.source, "b.pas"), "b");
         MakeFolder(t.reserve);
         // A folder that bears the copy's name stands in the way of the file. The file inside
         // keeps it from being an empty folder that could simply be removed, and is read again
         // after the loop.
         MakeFolder(Join(t.reserve, "b.pas"));
         Write(Join(t.reserve, "b.pas\\inside"), "kept");
         return std::vector<std::string>{t.source, t.reserve, "pas"};
       },
       1,
       [](ReserveCommand& t) {
         return "zarvok-reserve: cannot copy " + Printed(Join(t.source, "b.pas")) +
                ": cannot write into the reserve folder: ";
       }},
      {"the reserve folder's parent is missing",
       [](ReserveCommand& t) {
         // Two levels are missing, so creating just the last one cannot succeed.
         return std::vector<std::string>{t.source, Join(t.folder.Path(), "missing\\sub"), "pas"};
       },
       2,
       [](ReserveCommand& t) {
         return "zarvok-reserve: cannot create the reserve folder " +
                Printed(Join(t.folder.Path(), "missing\\sub")) + ": ";
       }},
      {"the source is missing",
       [](ReserveCommand& t) {
         return std::vector<std::string>{Join(t.source, "gone"), t.reserve, "pas"};
       },
       3,
       [](ReserveCommand& t) {
         return "zarvok-reserve: cannot read the source folder " + Printed(Join(t.source, "gone")) +
                ": ";
       }},
      {"an argument missing",
       [](ReserveCommand& t) {
         return std::vector<std::string>{t.source, t.reserve};
       },
       64,
       [](ReserveCommand&) {
         return std::string("zarvok-reserve: SOURCE, RESERVE and EXTENSIONS are needed");
       }},
      {"an option it does not know",
       [](ReserveCommand& t) {
         return std::vector<std::string>{"--bogus", t.source, t.reserve, "pas"};
       },
       64,
       [](ReserveCommand&) {
         return std::string(
             "zarvok-reserve: unrecognized option '--bogus'\nTry 'zarvok-reserve --help' for more "
             "information.\n");
       }},
      {"MINUTES out of range",
       [](ReserveCommand& t) {
         return std::vector<std::string>{"--every", "61", t.source, t.reserve, "pas"};
       },
       64, [](ReserveCommand&) { return std::string("zarvok-reserve: MINUTES must be"); }},
  };
  for (const StatusCase& statusCase : cases) {
    SCOPED_TRACE(statusCase.what);
    ReserveCommand& test = *this;
    const Finished finished = RunReserve(statusCase.arrange(test), folder.Path());
    EXPECT_EQ(finished.status, statusCase.status);
    const std::string errStart = statusCase.errStart(test);
    // substr stops at the end of a shorter stderr, so too little output fails the comparison
    // instead of throwing.
    EXPECT_EQ(finished.err.substr(0, errStart.size()), errStart) << finished.err;
    // With an empty errStart the comparison above holds for any output; this line is what then
    // demands silence.
    EXPECT_EQ(finished.err.empty(), errStart.empty()) << finished.err;
  }
  EXPECT_EQ(Read(Join(reserve, "b.pas\\inside")), "kept");
}

// "/?" asks for the help as --help does, wherever the options are read, and the help names the
// stops of a Windows console.
TEST_F(ReserveCommand, AnswersSlashQuestionMarkWithTheHelp) {
  const Finished help = RunReserve({"--help"}, folder.Path());
  ASSERT_EQ(help.status, 0u);
  EXPECT_NE(help.out.find(" until\n                   Ctrl+C, Ctrl+Break or a closed console\n"),
            std::string::npos)
      << help.out;
  EXPECT_EQ(help.out.find("SIG"), std::string::npos) << help.out;
  // The second list puts "/?" after three complete arguments, where a program that read options
  // only at the front would start copying.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"/?"}, std::vector<std::string>{source, reserve, "pas", "/?"}}) {
    const Finished asked = RunReserve(arguments, folder.Path());
    EXPECT_EQ(asked.status, 0u);
    EXPECT_EQ(asked.out, help.out);
    EXPECT_EQ(asked.err, "");
  }
  // The reserve folder still does not exist, so neither request for help went on to a run.
  EXPECT_EQ(GetFileAttributesW(platform::SystemPath(reserve).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ReserveCommand, ExitsSeventyFourWhenItsOutputIsLost) {
  Write(Join(source, "a.pas"), "a");
  // --verbose gives the run a line to print for the copy, so that there is output to lose.
  const Finished finished = RunReserve({"--verbose", source, reserve, "pas"}, folder.Path(), true);
  EXPECT_EQ(finished.status, 74u);
  // rfind from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(finished.err.rfind("zarvok-reserve: cannot write standard output: ", 0), 0u)
      << finished.err;
  EXPECT_EQ(Read(Join(reserve, "a.pas")), "a");  // the copies were made all the same
}

// One line per entry, fields in their order; the next run skips what it can prove unchanged,
// through the cache in %LOCALAPPDATA%\Zarvok.
TEST_F(ReserveCommand, PrintsEveryEntryAndSkipsUnchangedOnesOnTheNextRun) {
  for (const char* name : {"a.pas", "b.dfm"}) {
    Write(Join(source, name), name);
    Age(Join(source, name));
  }
  // A folder whose name fits the extensions must be reported and passed over, without failing the
  // run.
  MakeFolder(Join(source, "dir.pas"));
  // Outlasts the two seconds in which a change time is too fresh to trust; without it the second
  // run could copy the files again instead of skipping them.
  Sleep(2100);
  const std::vector<std::string> arguments = {"--verbose", source, reserve, "dfm;pas"};
  const std::string a = Printed(Join(source, "a.pas"));
  const std::string b = Printed(Join(source, "b.dfm"));
  const std::string dir = Printed(Join(source, "dir.pas"));

  Finished finished = RunReserve(arguments, folder.Path());
  EXPECT_EQ(finished.status, 0u);
  // The 8 is the seven characters of "copied" and its tab, plus the newline. The .dfm line must
  // come first, as dfm does in the argument, though a.pas sorts before b.dfm.
  EXPECT_EQ(finished.out.substr(0, b.size() + 8), "copied\t" + b + "\n");
  EXPECT_NE(finished.out.find("copied\t" + a + "\n"), std::string::npos) << finished.out;
  EXPECT_NE(finished.out.find("skipped\t" + dir + "\tnot a regular file\n"), std::string::npos);
  EXPECT_EQ(finished.err, "");

  finished = RunReserve(arguments, folder.Path());
  EXPECT_EQ(finished.status, 0u);
  EXPECT_NE(finished.out.find("unchanged\t" + a + "\n"), std::string::npos) << finished.out;
  EXPECT_NE(finished.out.find("unchanged\t" + b + "\n"), std::string::npos) << finished.out;

  Write(Join(source, "a.pas"), "changed");
  Age(Join(source, "a.pas"));  // as old as before: the change time tells
  finished = RunReserve(arguments, folder.Path());
  EXPECT_NE(finished.out.find("copied\t" + a + "\n"), std::string::npos) << finished.out;
  EXPECT_EQ(Read(Join(reserve, "a.pas")), "changed");
}

// Names the ANSI code page cannot hold, in folders and files alike, given and printed in UTF-8.
TEST_F(ReserveCommand, CopiesUnicodeNames) {
  const std::string unicodeSource = Join(folder.Path(), "\xCE\xA9 source");  // Omega
  // The last character before the extension, U+1F600, takes four bytes in UTF-8 and a surrogate
  // pair in UTF-16, so a conversion that handles only single units would break it.
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xBC \xF0\x9F\x98\x80.pas";
  MakeFolder(unicodeSource);
  Write(Join(unicodeSource, name), "unicode");
  // The extension is given in capitals while the file ends in .pas, so the match must ignore case.
  const Finished finished = RunReserve(
      {"--verbose", unicodeSource, Join(folder.Path(), "\xD0\xAF reserve"), "PAS"}, folder.Path());
  EXPECT_EQ(finished.status, 0u) << finished.err;
  EXPECT_EQ(finished.out, "copied\t" + Printed(Join(unicodeSource, name)) + "\n");
  EXPECT_EQ(Read(Join(Join(folder.Path(), "\xD0\xAF reserve"), name)), "unicode");
}

TEST_F(ReserveCommand, ReachesPathsLongerThan260Characters) {
  std::string deepSource = source;
  std::string deepReserve = reserve;
  MakeFolder(deepReserve);
  // Five names of 60 characters, each with a separator, add 305 characters to either path, past
  // 260 however short the temporary folder's own path is. Each single name stays within the 255
  // that NTFS allows.
  for (int depth = 0; depth < 5; ++depth) {
    deepSource = Join(deepSource, std::string(60, static_cast<char>('a' + depth)));
    deepReserve = Join(deepReserve, std::string(60, static_cast<char>('a' + depth)));
    MakeFolder(deepSource);
    if (depth < 4) MakeFolder(deepReserve);  // the last one the program makes
  }
  ASSERT_GT(deepSource.size(), 300u);
  Write(Join(deepSource, "deep.pas"), "deep");
  const Finished finished = RunReserve({deepSource, deepReserve, "pas"}, folder.Path());
  EXPECT_EQ(finished.status, 0u) << finished.err;
  EXPECT_EQ(Read(Join(deepReserve, "deep.pas")), "deep");
}

TEST_F(ReserveCommand, ReplacesAReadOnlyCopy) {
  Write(Join(source, "a.pas"), "new");
  MakeFolder(reserve);
  Write(Join(reserve, "a.pas"), "old");
  // Windows refuses to overwrite a file with this attribute, so the run has to deal with it before
  // "new" can take the place of "old". If setting it fails, the test would prove nothing, hence
  // the assertion.
  ASSERT_TRUE(SetFileAttributesW(platform::SystemPath(Join(reserve, "a.pas")).c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  const Finished finished = RunReserve({source, reserve, "pas"}, folder.Path());
  EXPECT_EQ(finished.status, 0u) << finished.err;
  EXPECT_EQ(Read(Join(reserve, "a.pas")), "new");
}

}  // namespace
