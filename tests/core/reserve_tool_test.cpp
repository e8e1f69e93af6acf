/*
 * Starts the zarvok-reserve program as a child process and checks what its caller sees: the exit
 * status, the text on stdout and stderr, and the files in the reserve. ReserveProcess spawns the
 * child with its output going to files, Wait collects it, and Out and Err read those files.
 * RunReserve does all of this for a run that ends by itself, while the --every tests keep the
 * process, poll its output and then signal it. Tables of cases cover statuses, usage errors and
 * escaping, the last by calling tools::Escaped directly. The cache tests first run a Reserver
 * inside the test to prepare a cache file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "escaped.h"
#include "rerun.h"
#include "reserving/copy_cache.h"
#include "reserving/reserving.h"
#include "temp_folder.h"
#include "zarvok_version.h"

// POSIX leaves this declaration to the program. ReserveProcess copies the variables into the
// child's environment.
extern char** environ;

namespace {

using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Pointers to the texts, ended by a null pointer, as exec takes them.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The pointers lead into the caller's strings, which must stay alive and unchanged while the
  // result is in use; hence the reference to a vector that is not const.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// How a test starts zarvok-reserve besides its arguments.
struct Start {
  std::vector<std::string> environment;  // NAME=VALUE, put before the inherited ones
  std::string out;                       // where stdout goes, when not to a file of the folder
};

// zarvok-reserve started with its output going to files in a folder, and its cache in the
// folder's "cache", so that no test reads or writes the user's own.
class ReserveProcess {
 public:
  ReserveProcess(const std::vector<std::string>& arguments, const std::string& outputFolder,
                 const Start& start = {})
      : out_(start.out.empty() ? outputFolder + "/stdout" : start.out),
        err_(outputFolder + "/stderr") {
    // The path serves both as argv[0] and as the file to start; posix_spawn does not search PATH.
    std::vector<std::string> argv{ZARVOK_RESERVE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The order decides which value counts, since getenv takes the first match: the test's own
    // variables, then the cache folder, then the inherited ones. A test can thus still set another
    // XDG_CACHE_HOME.
    std::vector<std::string> environment = start.environment;
    environment.push_back("XDG_CACHE_HOME=" + outputFolder + "/cache");
    for (char** variable = environ; *variable != nullptr; ++variable) {
      environment.emplace_back(*variable);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncates, so a second run in the same folder overwrites the output of the first; RunReserve
    // reads the texts before it returns.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn returns the error number instead of setting errno. The two temporary pointer
    // vectors live until the end of this statement, which is as long as the call needs them.
    const int error = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                                  Pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start zarvok-reserve");
  }

  // To be called before Wait: once the child is reaped, its process number may belong to another
  // process.
  void Signal(int signal) const { kill(pid_, signal); }

  // The exit status, or -1 when the program did not exit by itself.
  int Wait() const {
    int status = 0;
    // Blocks until the child ends and reaps it, so it is to be called once per process.
    waitpid(pid_, &status, 0);
    // A child killed by a signal gives -1, which no exit status can equal, as those run from 0 to
    // 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What went to stdout; nothing when it went to a device.
  std::string Out() const {
    // Reading /dev/full would yield zero bytes without end, so only a regular file is read. The
    // file is read anew on each call, so polling a running program sees its output grow.
    return std::filesystem::is_regular_file(out_) ? ReadFile(out_) : std::string();
  }
  std::string Err() const { return ReadFile(err_); }

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = 0;
};

// What is left of a run after its end. The texts are read after Wait, so they are complete.
struct Finished {
  int status;
  std::string out;
  std::string err;
};

Finished RunReserve(const std::vector<std::string>& arguments, const TempFolder& folder,
                    const Start& start = {}) {
  const ReserveProcess process(arguments, folder.Path(), start);
  const int status = process.Wait();
  return {status, process.Out(), process.Err()};
}

class ReserveTool : public testing::Test {
 public:  // to the cases of the tables
  ReserveTool() : source(root / "source"), reserve(root / "reserve") { MakeFolder(source); }

  // Has to stay ahead of the two paths, which are initialised from it.
  TempFolder root;
  const std::string source;
  const std::string reserve;
};

TEST_F(ReserveTool, ExitsZeroWhenEveryEntryWasCopied) {
  WriteFile(source + "/a.pas", "a");
  WriteFile(source + "/b.dpr", "b");

  const Finished run = RunReserve({"--verbose", source, reserve, "pas;dpr"}, root);

  EXPECT_EQ(run.status, 0);
  // One line per entry, with a tab between outcome and path. The pas field precedes dpr in the
  // argument, which fixes the order of the lines.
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
  bool failing;
  int status;
  const char* out;  // with SOURCE in place of the source folder
  const char* err;
};

class ReserveToolVerbose : public ReserveTool, public testing::WithParamInterface<VerboseCase> {};

std::string WithSource(std::string text, const std::string& source) {
  // Each search begins at the front again, so the folder's path must not itself contain SOURCE, or
  // the loop would not end.
  for (std::size_t at; (at = text.find("SOURCE")) != std::string::npos;) {
    text.replace(at, 6, source);
  }
  return text;
}

TEST_P(ReserveToolVerbose, NamesFailedEntriesOnStderrAndEveryEntryOnStdoutWhenAsked) {
  const VerboseCase& c = GetParam();
  WriteFile(source + "/a.pas", "a");
  if (c.failing) {
    // A link to nothing matches the dpr field but cannot be opened, whatever the rights of the
    // user running the test.
    ASSERT_EQ(symlink("gone", (source + "/z.dpr").c_str()), 0);
  }
  // With pas before dpr, a.pas is handled before the failing link, so the lines can be compared as
  // exact text.
  std::vector<std::string> arguments{source, reserve, "pas;dpr"};
  if (c.verbose) arguments.insert(arguments.begin(), "--verbose");

  const Finished run = RunReserve(arguments, root);

  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, WithSource(c.out, source));
  EXPECT_EQ(run.err, WithSource(c.err, source));
  // Holds in the failing cases too: one entry's failure does not cost the others their copies.
  EXPECT_EQ(ReadFile(reserve + "/a.pas"), "a");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolVerbose,
    testing::Values(
        VerboseCase{false, false, 0, "", ""},
        VerboseCase{true, false, 0, "copied\tSOURCE/a.pas\n", ""},
        VerboseCase{false, true, 1, "",
                    "zarvok-reserve: cannot copy SOURCE/z.dpr: No such file or directory\n"},
        VerboseCase{true, true, 1,
                    "copied\tSOURCE/a.pas\nfailed\tSOURCE/z.dpr\tNo such file or directory\n",
                    "zarvok-reserve: cannot copy SOURCE/z.dpr: No such file or directory\n"}),
    [](const testing::TestParamInfo<VerboseCase>& info) {
      // Gives Quiet, Verbose, QuietWithAFailure and VerboseWithAFailure; names within a suite must
      // be unique.
      return std::string(info.param.verbose ? "Verbose" : "Quiet") +
             (info.param.failing ? "WithAFailure" : "");
    });

// How a run over real folders ends: its status, and what stderr says.
struct StatusCase {
  // Becomes part of the test's name, so only letters, digits and underscores will do.
  const char* name;
  // Called inside the test once source/a.pas exists, so a case can add to the folder or name that
  // file.
  std::function<std::vector<std::string>(ReserveTool&)> prepare;  // gives the arguments
  int status;
  // A function because the text holds the temporary folder's path, which is not known when the
  // table is built.
  std::function<std::string(ReserveTool&)> err;  // stderr's exact text
  // Output is thrown away unless a case names another device; these cases check only the status
  // and stderr.
  std::string out = "/dev/null";
};

class ReserveToolStatus : public ReserveTool, public testing::WithParamInterface<StatusCase> {};

TEST_P(ReserveToolStatus, ExitsWithTheStatusThatSaysWhatWentWrong) {
  const StatusCase& c = GetParam();
  WriteFile(source + "/a.pas", "a");
  const std::vector<std::string> arguments = c.prepare(*this);

  const Finished run = RunReserve(arguments, root, {{}, c.out});

  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err(*this));
}

// Ignores the fixture; the parameter is there to fit the type of StatusCase::err.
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
                     // A skipped folder is no failure: the status stays 0 and stderr stays empty.
                     MakeFolder(t.source + "/folder.pas");
                     return std::vector<std::string>{t.source, t.reserve, "pas"};
                   },
                   0, NoError},
        StatusCase{"ADanglingLinkFails",
                   [](ReserveTool& t) {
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
                     // Two levels are absent, and the program makes only the last one, so creating
                     // the reserve fails.
                     return std::vector<std::string>{t.source, t.root / "missing/reserve", "pas"};
                   },
                   2,
                   [](ReserveTool& t) {
                     return "zarvok-reserve: cannot create the reserve folder " +
                            (t.root / "missing/reserve") + ": No such file or directory\n";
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
                     // The file was written by the test before this runs, so the path exists but
                     // cannot be listed as a folder.
                     return std::vector<std::string>{t.source + "/a.pas", t.reserve, "pas"};
                   },
                   3,
                   [](ReserveTool& t) {
                     return "zarvok-reserve: cannot read the source folder " + t.source +
                            "/a.pas: Not a directory\n";
                   }},
        StatusCase{"StandardOutputIsFull",
                   [](ReserveTool& t) {
                     // Without --verbose nothing would be written to stdout for this copy, and the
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

TEST_F(ReserveTool, ExitsThreeForASourceItMayNotRead) {
  // Root may read a folder whatever its mode, so the check needs an ordinary user. A true result
  // ends this run of the test here.
  if (testing_support::RerunAsOrdinaryUser()) return;
  TempFolder mine;
  const std::string locked = mine / "locked";
  MakeFolder(locked);
  WriteFile(locked + "/a.pas", "a");
  // Write and search rights without read: files inside can be reached by name, but the folder
  // cannot be listed.
  ASSERT_EQ(chmod(locked.c_str(), 0300), 0);

  const Finished run = RunReserve({locked, mine / "reserve", "pas"}, mine);

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "zarvok-reserve: cannot read the source folder " + locked + ": Permission denied\n");
  // The reserve is created even though the source could not be read.
  EXPECT_TRUE(std::filesystem::is_directory(mine / "reserve"));
}

// Reads back a name that zarvok-reserve printed escaped.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash; at throws if the text ends with a lone
    // backslash.
    const char next = text.at(++i);
    if (next == 't') {
      out += '\t';
    } else if (next == 'n') {
      out += '\n';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == '\\') {
      out += '\\';
    } else {
      // Any other escape is three octal digits: for \033 the index stands on the 0, "033" gives
      // 27, and adding 2 moves it to the last digit, which the loop then steps past.
      out += static_cast<char>(std::stoi(text.substr(i, 3), nullptr, 8));
      i += 2;
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // After the loop, start is just past the last newline, so it equals the size only if the text
  // ends with one or is empty. A cut-off last line is reported but not returned.
  EXPECT_EQ(start, text.size()) << "the last line has no newline";
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1) {
    fields.push_back(line.substr(start, end - start));
  }
  // The rest after the last tab always counts as a field, so the result is never empty:
  // "copied\tx" gives two fields and an empty line gives one empty field.
  fields.push_back(line.substr(start));
  return fields;
}

// Whatever was listed before the folder read failed is still reserved.
TEST_F(ReserveTool, ExitsThreeWhenTheSourceReadFailsPartWayAndReservesWhatWasListed) {
  for (const char* name : {"a.pas", "b.pas", "c.pas", "d.pas"}) WriteFile(source + "/" + name, "x");
  // The third entry read fails: at most two of ".", ".." and the files come before it.
  const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, root,
                                  {{"LD_PRELOAD=" ZARVOK_READDIR_FAULT, "ZARVOK_READDIR_FAIL_AT=3",
                                    "ASAN_OPTIONS=verify_asan_link_order=0"},
                                   ""});

  // A read error in the middle gives the same status as a source that cannot be opened at all.
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "zarvok-reserve: cannot read the source folder " + source + ": Input/output error\n");
  // The empty braces stand for the end iterator. The count may be 0, 1 or 2, depending on where
  // "." and ".." come in the directory.
  const std::size_t reserved =
      static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(reserve), {}));
  EXPECT_LE(reserved, 2u);
  // Ties the report to the folder without knowing which files were listed: each copy made has
  // exactly one line.
  EXPECT_EQ(Lines(run.out).size(), reserved) << run.out;
}

// True when text has a byte that could act on a terminal or split a line.
bool HasRawControl(const std::string& text) {
  for (const char c : text) {
    // char may be signed; as an unsigned value the byte lies between 0 and 255, as the comparisons
    // below assume.
    const auto byte = static_cast<unsigned char>(c);
    // Tabs and newlines pass because they separate fields and lines. Everything from 0x7F up
    // counts as raw, so this suits only names without valid UTF-8 beyond ASCII, which Escaped
    // leaves as it is.
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte >= 0x7F) return true;
  }
  return false;
}

TEST_F(ReserveTool, PrintsEveryNameEscapedOnOneLine) {
  // The first name, printed raw, would end its line early and add a second one that looks like a
  // genuine "copied" record.
  const std::vector<std::string> names = {"new\ncopied\tforged.pas", "tab\there.pas",
                                          "esc\033[31mred.pas",      "bad\377byte.pas",
                                          "back\\slash.pas",         "del\177.pas"};
  std::set<std::string> failing;  // dangling links, named on stdout and on stderr
  std::set<std::string> copied;
  // Each name is used twice, for a file that can be copied and, with "link " before it, for a
  // dangling link that fails.
  for (const std::string& name : names) {
    WriteFile(source + "/" + name, "x");
    copied.insert(source + "/" + name);
    ASSERT_EQ(symlink("gone", (source + "/link " + name).c_str()), 0);
    failing.insert(source + "/link " + name);
  }

  const Finished run = RunReserve({"--verbose", source, reserve, "pas"}, root);

  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(HasRawControl(run.out)) << run.out;
  EXPECT_FALSE(HasRawControl(run.err)) << run.err;
  // The order of the lines follows the directory, so the names are gathered in sets.
  std::set<std::string> seenCopied;
  std::set<std::string> seenFailed;
  for (const std::string& line : Lines(run.out)) {
    const std::vector<std::string> fields = Fields(line);
    if (fields[0] == "copied") {
      // A tab left raw in a name would add a field and be caught here.
      ASSERT_EQ(fields.size(), 2u) << line;
      // Comparing the names after reading them back shows that the escaping loses nothing.
      seenCopied.insert(Unescaped(fields[1]));
    } else {
      ASSERT_EQ(fields.size(), 3u) << line;
      EXPECT_EQ(fields[0], "failed");
      seenFailed.insert(Unescaped(fields[1]));
    }
  }
  EXPECT_EQ(seenCopied, copied);
  EXPECT_EQ(seenFailed, failing);
  std::set<std::string> complainedOf;
  const std::string prefix = "zarvok-reserve: cannot copy ";
  const std::string suffix = ": No such file or directory";
  for (const std::string& line : Lines(run.err)) {
    // Must hold before the name is cut out below, which relies on the lengths of both ends. A
    // newline left raw in a name would break it.
    ASSERT_TRUE(line.starts_with(prefix) && line.ends_with(suffix)) << line;
    complainedOf.insert(
        Unescaped(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size())));
  }
  EXPECT_EQ(complainedOf, failing);
}

TEST_F(ReserveTool, EscapesTheFolderNamedInAMessage) {
  // An octal escape takes at most three digits, so the f after \033 belongs to the name.
  const std::string missing = root / "no\nsuch\033folder";
  const Finished run = RunReserve({missing, reserve, "pas"}, root);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "zarvok-reserve: cannot read the source folder " + root.Path() +
                         "/no\\nsuch\\033folder: No such file or directory\n");
}

// The text is a std::string and not a plain pointer, so that it can hold a zero byte.
struct EscapeCase {
  std::string text;
  std::string printed;
};

class EscapingAName : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapingAName, WritesControlsAndBadBytesAsCEscapes) {
  EXPECT_EQ(tools::Escaped(GetParam().text), GetParam().printed);
}

// A bad byte becomes a backslash and three octal digits, 0xff giving \377, while whole UTF-8
// characters stay as they are. The text with a zero byte needs its length of 5, or it would end
// after "nul". The "31m" stands in a literal of its own because a hex escape would take in the
// digits 3 and 1.
INSTANTIATE_TEST_SUITE_P(Table, EscapingAName,
                         testing::Values(EscapeCase{"plain.pas", "plain.pas"},
                                         EscapeCase{"a\\b", "a\\\\b"},
                                         EscapeCase{"a\tb\nc\rd", "a\\tb\\nc\\rd"},
                                         EscapeCase{std::string("nul\0x", 5), "nul\\000x"},
                                         EscapeCase{"\033[2J", "\\033[2J"},
                                         EscapeCase{"\177", "\\177"},
                                         EscapeCase{"\xff\xfe", "\\377\\376"},
                                         // A C1 control in UTF-8 (CSI) and a cut-off sequence.
                                         EscapeCase{"\xc2\x9b"
                                                    "31m",
                                                    "\\302\\23331m"},
                                         EscapeCase{"\xc3", "\\303"},
                                         EscapeCase{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
                                         EscapeCase{"\xe2\x82\xac", "\xe2\x82\xac"},
                                         // Overlong slash and a surrogate are not UTF-8.
                                         EscapeCase{"\xc0\xaf", "\\300\\257"},
                                         EscapeCase{"\xed\xa0\x80", "\\355\\240\\200"}));

TEST(ReserveToolTexts, HelpTellsTheExitStatusesAndVersionTheVersion) {
  TempFolder root;
  const Finished help = RunReserve({"--help"}, root);
  EXPECT_EQ(help.status, 0);
  // Only parts of the help are looked for, so its other lines can change without touching this
  // test.
  EXPECT_NE(help.out.find("usage: zarvok-reserve [--verbose] [--every MINUTES]"),
            std::string::npos);
  EXPECT_NE(help.out.find("  74  standard output could not be written\n"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const Finished version = RunReserve({"--version"}, root);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("zarvok-reserve ") + ZARVOK_VERSION + "\n");

  // The help text goes to stdout as well, so a device that takes nothing turns status 0 into 74.
  EXPECT_EQ(RunReserve({"--help"}, root, {{}, "/dev/full"}).status, 74);
}

class ReserveToolUsage : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ReserveToolUsage, ExitsSixtyFourWithAUsageLine) {
  TempFolder root;
  // The folders src and res need not exist: arguments are judged before any folder is read.
  const Finished run = RunReserve(GetParam(), root);
  EXPECT_EQ(run.status, 64);
  // Searched for rather than compared whole, since a case may print more than the usage line.
  EXPECT_NE(run.err.find("usage: zarvok-reserve [--verbose] [--every MINUTES] SOURCE RESERVE "
                         "EXTENSIONS\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
}

// Wrong counts of arguments, intervals that are out of range or not a whole number, --every
// without a value, and an unknown option. 61 is refused here, whereas the tests below run with 60.
INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolUsage,
    testing::Values(std::vector<std::string>{}, std::vector<std::string>{"src", "res"},
                    std::vector<std::string>{"src", "res", "pas", "more"},
                    std::vector<std::string>{"--every", "0", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "61", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "5x", "src", "res", "pas"},
                    std::vector<std::string>{"--every", "", "src", "res", "pas"},
                    std::vector<std::string>{"src", "res", "pas", "--every"},
                    std::vector<std::string>{"--quiet", "src", "res", "pas"}));

// Polls for path, which a pass of a running program is to create.
bool AppearsSoon(const std::string& path) {
  // Up to 600 tries 100 ms apart, so it gives up after about a minute, but returns as soon as the
  // path exists.
  for (int tries = 0; tries < 600; ++tries) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The parameter is the number of the signal that is to stop the program.
class ReserveToolEvery : public ReserveTool, public testing::WithParamInterface<int> {};

TEST_P(ReserveToolEvery, RunsUntilAStopSignalAndEndsCleanly) {
  WriteFile(source + "/a.pas", "a");
  // The next pass is 60 minutes away, so exactly one pass runs and the output can be compared
  // whole.
  const ReserveProcess process({"--verbose", "--every", "60", source, reserve, "pas"}, root.Path());
  ASSERT_TRUE(AppearsSoon(reserve + "/a.pas"));
  // The first pass is done once its line is out; the program then waits for the next one.
  for (int tries = 0; tries < 600 && process.Out().empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  process.Signal(GetParam());

  // A signal the program did not handle would kill it and give -1, so 0 shows that it ended by
  // itself.
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(process.Out(), "copied\t" + source + "/a.pas\n");
  EXPECT_EQ(process.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ReserveToolEvery, testing::Values(SIGINT, SIGTERM, SIGHUP));

std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  // Moves on by one character after each match, so overlapping matches count as well: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// A failure in the first pass is not forgotten when a later pass goes well.
TEST_F(ReserveTool, EveryExitsWithTheWorstStatusOfAllPasses) {
  WriteFile(source + "/a.pas", "a");
  const std::string dangling = source + "/z.dpr";
  ASSERT_EQ(symlink("gone", dangling.c_str()), 0);
  // The variable makes passes follow each other quickly; at the 60 minutes asked for, no second
  // pass would come within the few seconds of polling below.
  const ReserveProcess process({"--verbose", "--every", "60", source, reserve, "pas;dpr"},
                               root.Path(), {{"ZARVOK_RESERVE_TEST_INTERVAL_MS=300"}, ""});
  // Every pass prints a line for a.pas, and a pass that meets the dangling link also prints a
  // failed line. With three lines for a.pas and two failures, one pass went well.
  const auto passesWithoutFailure = [&] {
    // Read once, so that both counts come from the same state of the file while the program goes
    // on writing.
    const std::string out = process.Out();
    return Occurrences(out, "/a.pas\n") - Occurrences(out, "failed\t");
  };
  // The link must stay until a pass has failed on it, or there would be no failure to remember.
  for (int tries = 0; tries < 600 && Occurrences(process.Out(), "failed\t") == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(std::filesystem::remove(dangling), true);
  // stdout is written out at the end of each pass, so a pass seen is a pass done.
  for (int tries = 0; tries < 600 && passesWithoutFailure() == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop above also ends when its time is up, hence the check of why it ended.
  ASSERT_GT(passesWithoutFailure(), 0u) << process.Out();

  process.Signal(SIGTERM);

  // The last pass went well, so 1 can only come from the earlier failure.
  EXPECT_EQ(process.Wait(), 1);
}

// Makes the cache file that a run of zarvok-reserve on source and reserve would have left, from
// a pass whose clock is a minute ahead, so that the copies are old enough to trust.
void LeaveCacheOfAnEarlierRun(const ReserveTool& test) {
  // Read once and captured by value, so the clock stands still at now plus 60 seconds for the
  // whole pass.
  const timespec now = reserving::RealTimeNow();
  reserving::Reserver earlier([now] { return timespec{now.tv_sec + 60, now.tv_nsec}; });
  reserving::FileList fileList;
  // A real pass: it fills the reserve, and what it learned about the copies is then available from
  // Known.
  earlier.RunPass(test.source, test.reserve, "pas", fileList);
  // The path must match what the program works out: RunReserve sets XDG_CACHE_HOME to root/cache,
  // and the file's name depends on the source and the reserve.
  reserving::SaveCopyCache(
      reserving::CopyCacheFile(test.root / "cache/zarvok", test.source, test.reserve),
      earlier.Known());
}

TEST_F(ReserveTool, SkipsWhatTheCacheProvesUnchangedAndKeepsTheCache) {
  WriteFile(source + "/a.pas", "a");
  WriteFile(source + "/b.pas", "b");
  LeaveCacheOfAnEarlierRun(*this);
  // The cache still knows b.pas, but its copy is gone. The first run must notice this and copy it
  // again instead of trusting the cache alone.
  std::filesystem::remove(reserve + "/b.pas");

  const Finished first = RunReserve({"--verbose", source, reserve, "pas"}, root);
  const Finished second = RunReserve({"--verbose", source, reserve, "pas"}, root);

  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.out.find("unchanged\t" + source + "/a.pas\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("copied\t" + source + "/b.pas\n"), std::string::npos) << first.out;
  // Only a.pas is asked for here, since the copy of b.pas was made just now and may be too recent
  // to trust.
  EXPECT_NE(second.out.find("unchanged\t" + source + "/a.pas\n"), std::string::npos)
      << "the first run did not keep the cache: " << second.out;
  EXPECT_EQ(ReadFile(reserve + "/b.pas"), "b");
}

// A cache that cannot be written costs time, never the result.
TEST_F(ReserveTool, RunsAsUsualWhenTheCacheCannotBeWritten) {
  WriteFile(source + "/a.pas", "a");
  // A plain file in place of the cache folder: nothing can be created below it, whatever the
  // user's rights.
  WriteFile(root / "file", "");
  for (int run = 0; run < 2; ++run) {
    // The variable given here comes ahead of the one ReserveProcess adds, so this run uses the
    // file as its cache folder.
    const Finished finished = RunReserve({"--verbose", source, reserve, "pas"}, root,
                                         {{"XDG_CACHE_HOME=" + (root / "file")}, ""});
    EXPECT_EQ(finished.status, 0);
    // The second run copies again too: without a cache nothing proves the file unchanged.
    EXPECT_EQ(finished.out, "copied\t" + source + "/a.pas\n");
    EXPECT_EQ(finished.err, "");
  }
}

}  // namespace
