/*
 * Runs zarvok-reserve as a program of its own over temporary folders and checks its exit status,
 * its two output streams and the files it leaves. The tables of cases hold functions where the
 * paths depend on the fixture; the test body first lays out the folders, then lets the case change
 * them, then starts the run. Failures that real folders do not give are made by preloaded
 * libraries set up through the run's environment. Single failures come first, then pairs of them,
 * where the higher status must win, and last the command line: help, version, usage errors and the
 * parsing of options.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_rerun.h"
#include "rerun.h"
#include "reserve_process.h"
#include "zarvok_version.h"

namespace {

using namespace reserve_tool_testing;

// The status and the message that zarvok-reserve gives when the copies in the reserve folder
// cannot be made durable (the folder's own sync at the end of a pass fails); every test of that
// failure takes them from here.
constexpr int NotDurableStatus = 1;
std::string NotDurableMessage(const std::string& reserve) {
  // The folder is put in as given, without escaping, so this fits only paths that the program
  // prints unchanged.
  return "zarvok-reserve: cannot make the copies in the reserve folder " + reserve +
         " durable: Input/output error\n";
}

TEST_F(ReserveTool, ExitsZeroWhenEveryEntryWasCopied) {
  WriteFile(source + "/a.pas", "a");
  WriteFile(source + "/b.dpr", "b");

  const Finished run = RunReserve({"--verbose", source, reserve, "pas;dpr"}, root);

  EXPECT_EQ(run.status, 0);
  // Comparing the whole text also fixes the order of the lines, with a.pas before b.dpr.
  EXPECT_EQ(run.out, "copied\t" + source + "/a.pas\ncopied\t" + source + "/b.dpr\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(reserve + "/b.dpr"), "b");
}

TEST_F(ReserveTool, IsSilentWithoutVerbose) {
  WriteFile(source + "/a.pas", "a");
  const Finished run = RunReserve({source, reserve, "pas"}, root);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// Each failed entry is named on stderr whether or not --verbose asks for lines on stdout.
struct VerboseCase {
  bool verbose;
  // a dangling link matches, and cannot be copied
  bool failing;
  bool skipping;  // a folder matches, and is skipped
  int status;
  const char* out;  // with SOURCE in place of the source folder
  const char* err;
};

class ReserveToolVerbose : public ReserveTool, public testing::WithParamInterface<VerboseCase> {};

// Replaces each SOURCE, 6 characters long, by the folder's path. A text with a copied and a failed
// line takes two rounds. The path must not contain the word SOURCE, or the loop would keep finding
// it.
std::string WithSource(std::string text, const std::string& source) {
  for (std::size_t at; (at = text.find("SOURCE")) != std::string::npos;) {
    text.replace(at, 6, source);
  }
  return text;
}

TEST_P(ReserveToolVerbose, NamesFailedEntriesOnStderrAndEveryEntryOnStdoutWhenAsked) {
  const VerboseCase& c = GetParam();
  WriteFile(source + "/a.pas", "a");
  if (c.failing) {
    ASSERT_EQ(symlink("gone", (source + "/z.dpr").c_str()), 0);
  }
  if (c.skipping) MakeFolder(source + "/f.dfm");
  std::vector<std::string> arguments{source, reserve, "pas;dpr;dfm"};
  if (c.verbose) arguments.insert(arguments.begin(), "--verbose");

  const Finished run = RunReserve(arguments, root);

  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, WithSource(c.out, source));
  EXPECT_EQ(run.err, WithSource(c.err, source));
  // The good file has to arrive in every case: neither a failure nor a skip beside it may stop its
  // copy.
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "a");
}

// With --verbose a failed entry is told twice, as a record with its reason on stdout and as a
// message on stderr, so a reader of either stream alone learns of it.
INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolVerbose,
    testing::Values(
        VerboseCase{false, false, false, 0, "", ""},
        VerboseCase{true, false, false, 0, "copied\tSOURCE/a.pas\n", ""},
        VerboseCase{false, true, false, 1, "",
                    "zarvok-reserve: cannot copy SOURCE/z.dpr: No such file or directory\n"},
        VerboseCase{true, true, false, 1,
                    "copied\tSOURCE/a.pas\nfailed\tSOURCE/z.dpr\tNo such file or directory\n",
                    "zarvok-reserve: cannot copy SOURCE/z.dpr: No such file or directory\n"},
        // A skip is no failure: told only under --verbose, with its reason.
        VerboseCase{false, false, true, 0, "", ""},
        VerboseCase{true, false, true, 0,
                    "copied\tSOURCE/a.pas\nskipped\tSOURCE/f.dfm\tnot a regular file\n", ""}),
    [](const testing::TestParamInfo<VerboseCase>& info) {
      // Test names within a suite must differ, and these are built from the three flags alone,
      // giving for example "VerboseWithASkip". A new row with the same flags as an old one would
      // need another part in its name.
      return std::string(info.param.verbose ? "Verbose" : "Quiet") +
             (info.param.failing ? "WithAFailure" : "") + (info.param.skipping ? "WithASkip" : "");
    });

std::vector<std::string> NoEnvironment(ReserveTool&) { return {}; }

// How a run over real folders ends: its status, and what stderr says.
struct StatusCase {
  // The rows hold functions because the fixture's folders do not exist yet when the table is
  // built. For each row the test calls prepare before the run, takes the environment when starting
  // it, and asks for err afterwards.
  const char* name;
  std::function<std::vector<std::string>(ReserveTool&)> prepare;  // gives the arguments
  int status;
  std::function<std::string(ReserveTool&)> err;  // stderr's exact text
  // Where stdout goes. Its text is not checked in this table; the path matters only to the row
  // that needs a full device.
  std::string out = "/dev/null";
  // The two defaults let a row end after err when it needs neither another stdout nor a fault.
  std::function<std::vector<std::string>(ReserveTool&)> environment = NoEnvironment;
};

class ReserveToolStatus : public ReserveTool, public testing::WithParamInterface<StatusCase> {};

TEST_P(ReserveToolStatus, ExitsWithTheStatusThatSaysWhatWentWrong) {
  const StatusCase& c = GetParam();
  // This comes before prepare, since a row may use the file: one passes its path as the source
  // folder.
  WriteFile(source + "/a.pas", "a");
  const std::vector<std::string> arguments = c.prepare(*this);

  const Finished run = RunReserve(arguments, root, {c.environment(*this), c.out});

  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err(*this));
}

std::string NoError(ReserveTool&) { return ""; }

INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolStatus,
    testing::Values(
        StatusCase{"EverythingCopied",
                   [](ReserveTool& t) {
                     return std::vector<std::string>{t.source, t.reserve, "pas"};
                   },
                   0, NoError},
        StatusCase{"AMatchingFolderIsSkipped",
                   [](ReserveTool& t) {
                     // The folder's name matches the extension, but it is only skipped, and a skip
                     // leaves the status at 0.
                     MakeFolder(t.source + "/folder.pas");
                     return std::vector<std::string>{t.source, t.reserve, "pas"};
                   },
                   0, NoError},
        StatusCase{"ADanglingLinkFails",
                   [](ReserveTool& t) {
                     // ASSERT_EQ cannot be used in a lambda that returns a value. If the link were
                     // not made, the run would not give the expected status 1.
                     symlink("gone", (t.source + "/dangling.pas").c_str());
                     return std::vector<std::string>{t.source, t.reserve, "pas"};
                   },
                   1,
                   [](ReserveTool& t) {
                     return "zarvok-reserve: cannot copy " + t.source +
                            "/dangling.pas: No such file or directory\n";
                   }},
        StatusCase{"TheReserveHasNoParent",
                   [](ReserveTool& t) {
                     // The run makes the reserve folder itself when it is absent, but not the
                     // folder above it, so a missing parent gives status 2.
                     return std::vector<std::string>{t.source, t.root / "missing/reserve", "pas"};
                   },
                   2,
                   [](ReserveTool& t) {
                     return "zarvok-reserve: cannot create the reserve folder " +
                            (t.root / "missing/reserve") + ": No such file or directory\n";
                   }},
        StatusCase{"TheReserveFolderCannotBeMadeDurable",
                   [](ReserveTool& t) {
                     return std::vector<std::string>{t.source, t.reserve, "pas"};
                   },
                   NotDurableStatus, [](ReserveTool& t) { return NotDurableMessage(t.reserve); },
                   "/dev/null",
                   [](ReserveTool& t) {
                     return testing_support::FaultEnvironment("folder-sync", t.reserve);
                   }},
        StatusCase{"TheSourceIsMissing",
                   [](ReserveTool& t) {
                     return std::vector<std::string>{t.root / "missing", t.reserve, "pas"};
                   },
                   3,
                   [](ReserveTool& t) {
                     return "zarvok-reserve: cannot read the source folder " +
                            (t.root / "missing") + ": No such file or directory\n";
                   }},
        StatusCase{"TheSourceIsAFile",
                   [](ReserveTool& t) {
                     return std::vector<std::string>{t.source + "/a.pas", t.reserve, "pas"};
                   },
                   3,
                   [](ReserveTool& t) {
                     return "zarvok-reserve: cannot read the source folder " + t.source +
                            "/a.pas: Not a directory\n";
                   }},
        StatusCase{"StandardOutputIsFull",
                   [](ReserveTool& t) {
                     // Without --verbose this run would have nothing to write to stdout, and the
                     // full device would go unnoticed.
                     return std::vector<std::string>{"--verbose", t.source, t.reserve, "pas"};
                   },
                   74,
                   [](ReserveTool&) {
                     return std::string(
                         "zarvok-reserve: cannot write standard output: No space left on device\n");
                   },
                   "/dev/full"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// One thing that goes wrong in a run: what it alone makes the run exit with, and its line on
// stderr.
struct Mishap {
  const char* name;
  // Stages it in the folders and the start of the run, after the mishaps above it in the table.
  void (*stage)(ReserveTool& test, std::vector<std::string>& arguments, Start& start);
  // Statuses are compared as numbers: the higher one counts as the worse.
  int status;
  // Gets the arguments as they stand after both mishaps were staged, so that it names the folder
  // the run was really given.
  std::string (*complaint)(const ReserveTool& test, const std::vector<std::string>& arguments);
};

// The reserve folder given, before the extensions.
std::string& ReserveArgument(std::vector<std::string>& arguments) { return arguments.end()[-2]; }
// Counting from the end keeps this right when "--verbose" is put in front: in both {source,
// reserve, "pas"} and {"--verbose", source, reserve, "pas"} the second from last is the reserve
// folder. At least two arguments must be there, and the extensions must stay last.
const std::string& ReserveArgument(const std::vector<std::string>& arguments) {
  return arguments.end()[-2];
}

// Preloads library as well as what the other mishaps preload.
void Preload(Start& start, const std::string& library) {
  // The libraries have to share one LD_PRELOAD, since a second variable of the same name would not
  // add to the first. The sync fault staged before the failing read therefore gives one value with
  // both libraries, joined by a colon.
  for (std::string& variable : start.environment) {
    if (variable.starts_with("LD_PRELOAD=")) {
      variable += ":" + library;
      return;
    }
  }
  // Reached only for the first library, so the sanitizer's options are also added just once.
  start.environment.push_back("LD_PRELOAD=" + library);
  start.environment.push_back(std::string("ASAN_OPTIONS=") +
                              testing_support::PreloadedAheadOfTheSanitizer);
}

// The order of the rows matters: mishaps are staged in this order, and the one that counts the
// source's entries has to come after the one that adds a link there. The lambdas capture nothing,
// as they are kept as plain function pointers.
const Mishap Mishaps[] = {
    {"AFailedEntry",
     [](ReserveTool& t, std::vector<std::string>&, Start&) {
       ASSERT_EQ(symlink("gone", (t.source + "/z.pas").c_str()), 0);
     },
     1,
     [](const ReserveTool& t, const std::vector<std::string>&) {
       return "zarvok-reserve: cannot copy " + t.source + "/z.pas: No such file or directory\n";
     }},
    {"TheReserveFolderNotCreated",
     [](ReserveTool& t, std::vector<std::string>& arguments, Start&) {
       // Changes the operand in place, so what is staged or told later sees the new path.
       ReserveArgument(arguments) = t.root / "missing/reserve";
     },
     2,
     [](const ReserveTool& t, const std::vector<std::string>&) {
       return "zarvok-reserve: cannot create the reserve folder " + (t.root / "missing/reserve") +
              ": No such file or directory\n";
     }},
    {"TheReserveFolderNotDurable",
     [](ReserveTool&, std::vector<std::string>& arguments, Start& start) {
       Preload(start, ZARVOK_FAULT_SHIM);
       start.environment.push_back("ZARVOK_FAULT=folder-sync");
       // Taken from the arguments rather than from the fixture, so that the fault hits the folder
       // the run will use.
       start.environment.push_back("ZARVOK_FAULT_FOLDER=" + ReserveArgument(arguments));
     },
     NotDurableStatus,
     [](const ReserveTool&, const std::vector<std::string>& arguments) {
       return NotDurableMessage(ReserveArgument(arguments));
     }},
    // The read that would have said that every entry was listed fails.
    {"TheSourceReadFailing",
     [](ReserveTool& t, std::vector<std::string>&, Start& start) {
       // directory_iterator leaves out "." and "..", which the program's own reads of the folder
       // also return.
       const auto entries = std::distance(std::filesystem::directory_iterator(t.source), {});
       Preload(start, ZARVOK_READDIR_FAULT);
       // With a.pas alone the count is 1 and read 4 fails: three reads give ".", ".." and a.pas,
       // and the fourth would have given the end. With the dangling link staged before, the count
       // is 2 and read 5 fails. Either way all entries were listed, so the other mishap still
       // shows.
       start.environment.push_back("ZARVOK_READDIR_FAIL_AT=" + std::to_string(entries + 3));
     },
     3,
     [](const ReserveTool& t, const std::vector<std::string>&) {
       return "zarvok-reserve: cannot read the source folder " + t.source +
              ": Input/output error\n";
     }},
    {"StandardOutputFull",
     [](ReserveTool&, std::vector<std::string>& arguments, Start& start) {
       // The option is needed for the run to write anything to stdout at all.
       arguments.insert(arguments.begin(), "--verbose");
       start.out = "/dev/full";
     },
     74,
     [](const ReserveTool&, const std::vector<std::string>&) {
       return std::string(
           "zarvok-reserve: cannot write standard output: No space left on device\n");
     }},
};

// The pointers lead into the constant table above, which lives as long as the program.
struct MishapPair {
  const Mishap* first;
  const Mishap* second;
};

// Every pair of mishaps that one run can meet: a reserve folder that is not there has no entries
// copied into it, nothing to make durable and no line for stdout; only the source was read
// before.
std::vector<MishapPair> PairsOfMishaps() {
  std::vector<MishapPair> pairs;
  for (const Mishap& first : Mishaps) {
    for (const Mishap& second : Mishaps) {
      // Addresses within one array compare in the order of its elements, so this keeps each pair
      // once, with the earlier row first, and no mishap paired with itself. Five rows give ten
      // pairs.
      if (&first >= &second) continue;
      const std::string names = std::string(first.name) + second.name;
      // Joining both names lets one search find a mishap in either place. Of the four pairs with
      // the reserve folder not created, only the one with the failing source read is kept, which
      // leaves seven pairs in all.
      if (names.find("TheReserveFolderNotCreated") != std::string::npos &&
          names.find("TheSourceReadFailing") == std::string::npos) {
        continue;
      }
      pairs.push_back({&first, &second});
    }
  }
  return pairs;
}

// GoogleTest finds this by the type's namespace and uses it to show the parameter; without it a
// failure would print the bytes of two pointers.
void PrintTo(const MishapPair& pair, std::ostream* out) {
  *out << pair.first->name << " and " << pair.second->name;
}

class ReserveToolMishaps : public ReserveTool, public testing::WithParamInterface<MishapPair> {};

// Sorts the lines so that the order in which two complaints come out is not part of what is
// tested.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Each mishap is told, and the run exits with the worse of their statuses.
TEST_P(ReserveToolMishaps, TellsBothAndExitsWithTheWorseStatus) {
  const Mishap& first = *GetParam().first;
  const Mishap& second = *GetParam().second;
  WriteFile(source + "/a.pas", "a");
  std::vector<std::string> arguments{source, reserve, "pas"};
  // stdout is thrown away unless the mishap of a full stdout puts its own device here.
  Start start{{}, "/dev/null"};
  first.stage(*this, arguments, start);
  second.stage(*this, arguments, start);

  const Finished run = RunReserve(arguments, root, start);

  // A failed entry (1) with a failing source read (3) must give 3, and any mishap paired with a
  // full stdout (74) must give 74.
  EXPECT_EQ(run.status, std::max(first.status, second.status));
  // Comparing all lines also shows that the run says nothing beyond the two complaints.
  EXPECT_EQ(SortedLines(run.err),
            SortedLines(first.complaint(*this, arguments) + second.complaint(*this, arguments)));
}

INSTANTIATE_TEST_SUITE_P(Pairs, ReserveToolMishaps, testing::ValuesIn(PairsOfMishaps()),
                         [](const testing::TestParamInfo<MishapPair>& info) {
                           return std::string(info.param.first->name) + "And" +
                                  info.param.second->name;
                         });

TEST_F(ReserveTool, ExitsThreeForASourceItMayNotRead) {
  // Root may read a folder whatever its permission bits say, so the chmod below would refuse
  // nothing. Where the test was run again as an ordinary user, nothing is left to do in this
  // process.
  if (testing_support::RerunAsOrdinaryUser({ZARVOK_RESERVE_PROGRAM})) return;
  TempFolder mine;
  const std::string locked = mine / "locked";
  MakeFolder(locked);
  WriteFile(locked + "/a.pas", "a");
  // Write and search without read: files inside can be reached by name, but the folder cannot be
  // listed, which is what the run needs first.
  ASSERT_EQ(chmod(locked.c_str(), 0300), 0);

  const Finished run = RunReserve({locked, mine / "reserve", "pas"}, mine);

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "zarvok-reserve: cannot read the source folder " + locked + ": Permission denied\n");
  // The reserve folder is there although nothing could be listed to go into it.
  EXPECT_TRUE(std::filesystem::is_directory(mine / "reserve"));
}

// A refusal names the side to fix: the source file, or the reserve folder.
struct RefusalCase {
  const char* name;
  // Called once both folders and the file exist, as it may take away the rights needed to make
  // them.
  std::function<void(const std::string& source, const std::string& reserve)> refuse;
  const char* side;
};

class ReserveToolRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ReserveToolRefusal, NamesTheSideThatRefused) {
  if (testing_support::RerunAsOrdinaryUser({ZARVOK_RESERVE_PROGRAM})) return;
  TempFolder mine;
  const std::string source = mine / "source";
  const std::string reserve = mine / "reserve";
  MakeFolder(source);
  MakeFolder(reserve);
  WriteFile(source + "/a.pas", "a");
  // This has to be the last step before the run: with the reserve folder closed, or the file
  // unreadable, later preparation could fail as well.
  GetParam().refuse(source, reserve);

  const Finished run = RunReserve({source, reserve, "pas"}, mine);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zarvok-reserve: cannot copy " + source + "/a.pas: " + GetParam().side +
                         ": Permission denied\n");
  // A refused copy must leave nothing behind, not even an unfinished file under another name.
  EXPECT_TRUE(std::filesystem::is_empty(reserve));
}

INSTANTIATE_TEST_SUITE_P(
    Sides, ReserveToolRefusal,
    testing::Values(RefusalCase{"TheSourceFile",
                                [](const std::string& source, const std::string&) {
                                  // The owner may write the file but not read it, while the folder
                                  // around it can still be listed.
                                  ASSERT_EQ(chmod((source + "/a.pas").c_str(), 0200), 0);
                                },
                                "cannot read it"},
                    RefusalCase{"TheReserveFolder",
                                [](const std::string&, const std::string& reserve) {
                                  // Reading and entering stay allowed, so the check that the
                                  // folder is empty still works; only making new entries is
                                  // refused.
                                  ASSERT_EQ(chmod(reserve.c_str(), 0555), 0);
                                },
                                "cannot write into the reserve folder"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The copies were installed, but a crash could still lose them: some failed, not all.
TEST_F(ReserveTool, ExitsOneWhenTheReserveFolderCannotBeMadeDurable) {
  WriteFile(source + "/a.pas", "a");
  // The environment is written out here. The last variable lets a program built with
  // AddressSanitizer start although another library is loaded ahead of the sanitizer's own, which
  // it would otherwise refuse.
  const Finished run =
      RunReserve({source, reserve, "pas"}, root,
                 {{"LD_PRELOAD=" ZARVOK_FAULT_SHIM, "ZARVOK_FAULT=folder-sync",
                   "ZARVOK_FAULT_FOLDER=" + reserve, "ASAN_OPTIONS=verify_asan_link_order=0"},
                  ""});

  EXPECT_EQ(run.status, NotDurableStatus);
  EXPECT_EQ(run.err, NotDurableMessage(reserve));
  // The status is 1 although the only copy has arrived with its full content: the failure concerns
  // its durability.
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "a");
}

// Whatever was listed before the folder read failed is still reserved.
TEST_F(ReserveTool, ExitsThreeWhenTheSourceReadFailsPartWayAndReservesWhatWasListed) {
  for (const char* name : {"a.pas", "b.pas", "c.pas", "d.pas"}) WriteFile(source + "/" + name, "x");
  // The third entry read fails: at most two of ".", ".." and the files come before it.
  const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, root,
                                  {{"LD_PRELOAD=" ZARVOK_READDIR_FAULT, "ZARVOK_READDIR_FAIL_AT=3",
                                    "ASAN_OPTIONS=verify_asan_link_order=0"},
                                   ""});

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "zarvok-reserve: cannot read the source folder " + source + ": Input/output error\n");
  const std::size_t reserved =
      static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(reserve), {}));
  // The folder's order is not fixed, so only a limit can be given: none is reserved if "." and
  // ".." came first, two if two files did.
  EXPECT_LE(reserved, 2u);
  // One line for each file in the reserve ties the report to the result: a copy not told of, a
  // failed entry or a leftover file would make the counts differ.
  EXPECT_EQ(Lines(run.out).size(), reserved) << run.out;
}

TEST(ReserveToolTexts, HelpTellsTheExitStatusesAndVersionTheVersion) {
  TempFolder root;
  // Both spellings must answer without operands, whose absence would otherwise be a usage error.
  for (const char* option : {"--help", "-h"}) {
    const Finished help = RunReserve({option}, root);
    EXPECT_EQ(help.status, 0) << option;
    EXPECT_TRUE(help.out.starts_with("Usage: zarvok-reserve [--verbose] [--every MINUTES]"))
        << option << ": " << help.out;
    EXPECT_NE(help.out.find("  74  standard output could not be written\n"), std::string::npos);
    // The line break and the indentation are part of the text searched for, so a new layout of the
    // help needs a change here too.
    EXPECT_NE(help.out.find(" until\n                   SIGINT, SIGTERM or SIGHUP\n"),
              std::string::npos);
    EXPECT_EQ(help.err, "");
  }

  for (const char* option : {"--version", "-V"}) {
    // A lone operand would be too few for a run, yet the version is still given with status 0.
    const Finished version = RunReserve({option, "src"}, root);
    EXPECT_EQ(version.status, 0) << option;
    EXPECT_EQ(version.out, std::string("zarvok-reserve ") + ZARVOK_VERSION + "\n");
  }

  // Help that could not be written must not end with 0, or a script would take the empty output
  // for success.
  EXPECT_EQ(RunReserve({"--help"}, root, {{}, "/dev/full"}).status, 74);
}

// Ends in a newline, as printed. Lines() gives its lines without one, so a comparison with a
// single line has to add it.
constexpr const char* TryHelp = "Try 'zarvok-reserve --help' for more information.\n";

// One line names the fault, one points to the help; no usage again.
class ReserveToolUsage : public testing::TestWithParam<std::vector<std::string>> {};

// Checks only the shape of the answer; the wording is held by the next table. The operands need
// not exist, since status 64 rather than 3 means that the command line was refused before the
// source was read.
TEST_P(ReserveToolUsage, ExitsSixtyFourWithTheFaultAndTheWayToTheHelp) {
  TempFolder root;
  const Finished run = RunReserve(GetParam(), root);
  EXPECT_EQ(run.status, 64);
  const std::vector<std::string> lines = Lines(run.err);
  // Must stop the test on a mismatch, as both lines are used by index below.
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_TRUE(lines[0].starts_with("zarvok-reserve: ")) << run.err;
  EXPECT_EQ(lines[1] + "\n", TryHelp);
  EXPECT_EQ(run.out, "");
}

// 0 and 61 lie just outside the range allowed for minutes, "5x" starts with a valid number but
// does not end there, and an "--every" at the very end has no value to take. The first three rows
// have too few or too many operands.
INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolUsage,
    testing::Values(std::vector<std::string>{}, std::vector<std::string>{"src", "res"},
                    std::vector<std::string>{"src", "res", "pas", "more"},
                    std::vector<std::string>{"--every", "0", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "61", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "5x", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "", "src", "res", "pas"},
                    std::vector<std::string>{"src", "res", "pas", "--every"},
                    std::vector<std::string>{"--quiet", "src", "res", "pas"},
                    std::vector<std::string>{"--verbose", "src", "res", ""}));

// A usage error says what was wrong with the command line, as GNU programs do.
struct UsageMessageCase {
  const char* name;
  std::vector<std::string> arguments;
  // Without the program's name in front and the newline at the end, which the test adds.
  std::string message;
};

class ReserveToolUsageMessage : public testing::TestWithParam<UsageMessageCase> {};

TEST_P(ReserveToolUsageMessage, TellsTheFaultThenTheWayToTheHelp) {
  TempFolder root;
  const Finished run = RunReserve(GetParam().arguments, root);
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.err, "zarvok-reserve: " + GetParam().message + "\n" + TryHelp);
}

// Long options may be shortened while they stay unique: "--ver" fits both --verbose and --version,
// "--verb" only the first, and the message then gives the full name. Of "-vx" only the first
// unknown letter is told. Arguments are judged from left to right, so the bad 61 ends the run
// before --help is reached.
INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolUsageMessage,
    testing::Values(
        UsageMessageCase{
            "Unknown", {"--quiet=1", "s", "r", "pas"}, "unrecognized option '--quiet=1'"},
        UsageMessageCase{"Ambiguous",
                         {"--ver", "s", "r", "pas"},
                         "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
        UsageMessageCase{"ValueNotAllowed",
                         {"--verb=1", "s", "r", "pas"},
                         "option '--verbose' doesn't allow an argument"},
        UsageMessageCase{
            "ValueMissing", {"s", "r", "pas", "--ev"}, "option '--every' requires an argument"},
        UsageMessageCase{"ValueOutOfRange",
                         {"--every=0", "s", "r", "pas"},
                         "MINUTES must be a whole number from 1 to 60"},
        UsageMessageCase{"ShortOption", {"-vx", "s", "r", "pas"}, "invalid option -- 'v'"},
        UsageMessageCase{"FaultBeforeHelp",
                         {"--every", "61", "--help"},
                         "MINUTES must be a whole number from 1 to 60"},
        UsageMessageCase{
            "Operands", {"s", "r"}, "SOURCE, RESERVE and EXTENSIONS are needed, and nothing else"},
        UsageMessageCase{"EmptyExtensions",
                         {"s", "r", ""},
                         "EXTENSIONS is empty and would match nothing; give one such as \"pas\", "
                         "or \";\" for names without an extension"}),
    [](const testing::TestParamInfo<UsageMessageCase>& info) {
      return std::string(info.param.name);
    });

// Separators alone are a list of empty fields, each matching the names without an extension: ";"
// lists them twice.
TEST_F(ReserveTool, SeparatorsAloneReserveTheNamesWithoutAnExtension) {
  WriteFile(source + "/Makefile", "all:");
  WriteFile(source + "/a.pas", "a");
  const Finished run = RunReserve({"--verbose", source, reserve, ";"}, root);
  EXPECT_EQ(run.status, 0) << run.err;
  // The second field finds the copy that the first has just made, so the same file is listed again
  // as unchanged. a.pas has an extension and matches neither field.
  EXPECT_EQ(run.out, "copied\t" + source + "/Makefile\nunchanged\t" + source + "/Makefile\n");
  EXPECT_EQ(ReadFile(reserve + "/Makefile"), "all:");
  EXPECT_FALSE(std::filesystem::exists(reserve + "/a.pas"));
}

TEST_F(ReserveTool, TakesAbbreviatedOptionsAfterTheOperandsAndNoneAfterADoubleDash) {
  WriteFile(source + "/a.pas", "a");
  // The option stands after all three operands and is shortened, and still the copy is told on
  // stdout.
  const Finished verbose = RunReserve({source, reserve, "pas", "--verb"}, root);
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(verbose.out, "copied\t" + source + "/a.pas\n");

  // After the double dash "--verbose" is the first operand, so the run looks for a source folder
  // of that name.
  const Finished operand = RunReserve({"--", "--verbose", reserve, "pas"}, root);
  EXPECT_EQ(operand.status, 3);
  EXPECT_EQ(operand.err,
            "zarvok-reserve: cannot read the source folder --verbose: No such file or directory\n");
  EXPECT_EQ(operand.out, "");

  // "-" is a name like any other, not an option.
  const Finished dash = RunReserve({"-", reserve, "pas"}, root);
  // Status 3 and not 64: the text was taken as a folder and looked for, not refused as a bad
  // option.
  EXPECT_EQ(dash.status, 3);
  EXPECT_EQ(dash.err,
            "zarvok-reserve: cannot read the source folder -: No such file or directory\n");

  // So is Windows' help switch here.
  const Finished path = RunReserve({"/?", reserve, "pas"}, root);
  EXPECT_EQ(path.status, 3);
  EXPECT_EQ(path.err,
            "zarvok-reserve: cannot read the source folder /?: No such file or directory\n");
}

}  // namespace
