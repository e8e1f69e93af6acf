/*
 * Runs zarvok-reserve over folders whose names or contents force messages, and compares what it
 * prints with the exact text expected. The first tests use names holding control and non-UTF-8
 * bytes: the output must stay one record per line, and a name read back from it must equal the
 * name on disk. The middle tests give the run a JOURNAL_STREAM variable and check which lines get
 * a priority mark such as <3>. The last table calls the escaping function directly, without a run,
 * so a fault there can be told from one in the program's messages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "escaped.h"
#include "fault_rerun.h"
#include "platform/folder.h"
#include "platform/folder_turn.h"
#include "reserve_process.h"
#include "run_watch.h"

namespace {

using namespace reserve_tool_testing;

// Reads back a name that zarvok-reserve printed escaped.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // at() throws when the text ends in a lone backslash, so a badly cut name fails the test
    // instead of being read past its end.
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
      // Here i is on the first of three octal digits: "033" gives byte 27 and "377" gives byte
      // 255. The step of 2 below, with the loop's own ++i, moves past all three. stoi throws if no
      // octal digit follows the backslash.
      out += static_cast<char>(std::stoi(text.substr(i, 3), nullptr, 8));
      i += 2;
    }
  }
  return out;
}
// Splits a line of stdout at its tabs. Empty fields are kept and a line without a tab gives one
// field, so fields[0] exists for any input. This relies on tabs inside names being printed
// escaped, as a raw one would add a field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1) {
    fields.push_back(line.substr(start, end - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// True when text has a byte that could act on a terminal or split a line.
bool HasRawControl(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab and newline pass because they separate fields and lines. Each byte from 0x7F up is
    // flagged, which would include well-formed UTF-8, so the check suits only names that have
    // none, like those below.
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte >= 0x7F) return true;
  }
  return false;
}

TEST_F(ReserveTool, PrintsEveryNameEscapedOnOneLine) {
  // Printed raw, the first name would end its line early and add a second one that reads like a
  // record of a copied file "forged.pas".
  const std::vector<std::string> names = {"new\ncopied\tforged.pas", "tab\there.pas",
                                          "esc\033[31mred.pas",      "bad\377byte.pas",
                                          "back\\slash.pas",         "del\177.pas"};
  std::set<std::string> failing;  // dangling links, named on stdout and on stderr
  std::set<std::string> copied;
  // Each name is used twice, for a file that can be copied and for a dangling link that cannot, so
  // it passes through the lines for success, for failure and for stderr. The link's name also ends
  // in ".pas" and so matches the extension given.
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
  // Sets are compared, so the order in which the folder lists its entries does not matter.
  std::set<std::string> seenCopied;
  std::set<std::string> seenFailed;
  for (const std::string& line : Lines(run.out)) {
    const std::vector<std::string> fields = Fields(line);
    if (fields[0] == "copied") {
      ASSERT_EQ(fields.size(), 2u) << line;
      seenCopied.insert(Unescaped(fields[1]));
    } else {
      // A failed record has a third field, the reason, which a copied one lacks.
      ASSERT_EQ(fields.size(), 3u) << line;
      EXPECT_EQ(fields[0], "failed");
      seenFailed.insert(Unescaped(fields[1]));
    }
  }
  // Equality after unescaping shows that no byte of a name was lost or changed, which the check
  // for raw controls alone would not show.
  EXPECT_EQ(seenCopied, copied);
  EXPECT_EQ(seenFailed, failing);
  std::set<std::string> complainedOf;
  const std::string prefix = "zarvok-reserve: cannot copy ";
  const std::string suffix = ": No such file or directory";
  for (const std::string& line : Lines(run.err)) {
    // This must stop the test on a mismatch: the subtraction below would wrap around on a line
    // shorter than the prefix and suffix together.
    ASSERT_TRUE(line.starts_with(prefix) && line.ends_with(suffix)) << line;
    complainedOf.insert(
        Unescaped(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size())));
  }
  EXPECT_EQ(complainedOf, failing);
}

// The folder that could not be read, or the reserve folder that could not be created, under a
// missing folder whose name would act on a terminal.
struct FolderMessageCase {
  const char* name;
  bool sourceMissing;
  int status;
  const char* message;  // before the folder's name, printed escaped
  const char* missing;  // its part of the folder, as printed
};

class ReserveToolFolderMessage : public ReserveTool,
                                 public testing::WithParamInterface<FolderMessageCase> {};

TEST_P(ReserveToolFolderMessage, EscapesTheFolderNamed) {
  const FolderMessageCase& c = GetParam();
  const std::string missing = root / "no\nsuch\033folder";
  // The missing folder is either the source itself or the parent of the reserve folder. In the
  // second case the message names the whole operand, so "/reserve" follows the escaped part.
  const Finished run = c.sourceMissing ? RunReserve({missing, reserve, "pas"}, root)
                                       : RunReserve({source, missing + "/reserve", "pas"}, root);
  EXPECT_EQ(run.status, c.status);
  // root.Path() goes into the expected text as it is, so it must have no byte that the program
  // would escape.
  EXPECT_EQ(run.err, std::string("zarvok-reserve: ") + c.message + root.Path() +
                         "/no\\nsuch\\033folder" + c.missing + ": No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolFolderMessage,
    testing::Values(FolderMessageCase{"SourceNotRead", true, 3, "cannot read the source folder ",
                                      ""},
                    FolderMessageCase{"ReserveNotCreated", false, 2,
                                      "cannot create the reserve folder ", "/reserve"}),
    [](const testing::TestParamInfo<FolderMessageCase>& info) { return info.param.name; });

// The reserve folder whose copies could not be made durable, under a name that would act on a
// terminal.
TEST_F(ReserveTool, EscapesTheReserveFolderNotMadeDurable) {
  // The fault is aimed at the raw name, as the folder is called on disk, while the message must
  // show the escaped one.
  const std::string named = root / "not\ndurable\033folder";
  WriteFile(source + "/a.pas", "a");
  const Finished run = RunReserve({source, named, "pas"}, root,
                                  {testing_support::FaultEnvironment("folder-sync", named), ""});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zarvok-reserve: cannot make the copies in the reserve folder " + root.Path() +
                         "/not\\ndurable\\033folder durable: Input/output error\n");
}

// JOURNAL_STREAM naming the file at path, made now, as systemd names the stream it gives a
// service for its stderr.
std::string JournalStreamOf(const std::string& path) {
  // The file has to exist before its device and inode numbers can be read. The value stays true
  // only while the run writes into this same file, as a new file under the same name could have
  // another inode.
  WriteFile(path, "");
  struct stat status {};
  // An ASSERT cannot be used here, since it returns without a value and this function gives a
  // string.
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return "JOURNAL_STREAM=" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// A run that waits for the reserve, then fails a copy, under journald: the wait is a warning,
// the failure an error, each line marked for `journalctl -p`.
TEST_F(ReserveTool, LinesToTheJournalCarryTheirPriority) {
  WriteFile(source + "/a.pas", "a");
  ASSERT_EQ(symlink("gone", (source + "/z.pas").c_str()), 0);
  // The reserve folder must be there before the run starts, because the test takes its turn on it
  // first and so makes the run wait.
  MakeFolder(reserve);
  const platform::Folder held = platform::Folder::Open(reserve);
  // The optional lets the test give up its turn in the middle, by reset(), while the folder stays
  // open.
  std::optional<platform::FolderTurn> turn(std::in_place, held);
  ASSERT_EQ(turn->Now(), platform::FolderTurn::State::Taken);
  const ReserveProcess run({source, reserve, "pas"}, root.Path(),
                           {{JournalStreamOf(root / "stderr")}, ""});
  const std::string waiting =
      "<4>zarvok-reserve: waiting for another run to finish with the reserve folder " + reserve +
      "\n";
  // The result is only kept here and judged after the run has ended. The turn is released either
  // way, so a missing warning does not leave the run waiting for it.
  const bool waited = WaitForText(run, waiting);
  turn.reset();

  EXPECT_EQ(run.Wait(), 1);
  EXPECT_TRUE(waited) << run.Err();
  // The whole of stderr is compared, so the warning must also come once only and before the error.
  EXPECT_EQ(run.Err(), waiting + "<3>zarvok-reserve: cannot copy " + source +
                           "/z.pas: No such file or directory\n");
}

// Only the very stream the variable names is the journal: one it names no longer (stderr sent
// elsewhere by a shell), or a name that is no stream, gives plain lines.
struct JournalCase {
  const char* name;
  // A function, because the file it names lies in the fixture's folder, which is known only when
  // the test runs.
  std::function<std::string(ReserveTool&)> journalStream;
  std::vector<std::string> arguments;  // with SOURCE and RESERVE for the fixture's folders
  std::string err;
};

class ReserveToolJournal : public ReserveTool, public testing::WithParamInterface<JournalCase> {};

TEST_P(ReserveToolJournal, MarksLinesOnlyForTheJournal) {
  ASSERT_EQ(symlink("gone", (source + "/z.pas").c_str()), 0);
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    if (argument == "SOURCE") argument = source;
    if (argument == "RESERVE") argument = reserve;
  }
  const Finished run = RunReserve(arguments, root, {{GetParam().journalStream(*this)}, ""});
  std::string err = GetParam().err;
  // The search starts again from the front after each replacement and ends when no placeholder is
  // left, so the source path must not contain the word itself.
  for (std::size_t at; (at = err.find("SOURCE")) != std::string::npos;) err.replace(at, 6, source);
  EXPECT_EQ(run.err, err);
}

const std::string Failure = "zarvok-reserve: cannot copy SOURCE/z.pas: No such file or directory\n";

// The first two rows name the file that takes the run's stderr, and there every line gets its own
// mark, also the hint after a usage error. "AnotherFile" names a real file with another inode,
// "8:x" has no number after the colon, and the last row passes an unrelated variable; all three
// must give plain lines.
INSTANTIATE_TEST_SUITE_P(
    Table, ReserveToolJournal,
    testing::Values(JournalCase{"Stderr",
                                [](ReserveTool& t) { return JournalStreamOf(t.root / "stderr"); },
                                {"SOURCE", "RESERVE", "pas"},
                                "<3>" + Failure},
                    JournalCase{"UsageError",
                                [](ReserveTool& t) { return JournalStreamOf(t.root / "stderr"); },
                                {"--every=0", "SOURCE", "RESERVE", "pas"},
                                "<3>zarvok-reserve: MINUTES must be a whole number from 1 to 60\n"
                                "<3>Try 'zarvok-reserve --help' for more information.\n"},
                    JournalCase{"AnotherFile",
                                [](ReserveTool& t) { return JournalStreamOf(t.root / "stdout"); },
                                {"SOURCE", "RESERVE", "pas"},
                                Failure},
                    JournalCase{"NoStream",
                                [](ReserveTool&) { return std::string("JOURNAL_STREAM=8:x"); },
                                {"SOURCE", "RESERVE", "pas"},
                                Failure},
                    JournalCase{"Unset",
                                [](ReserveTool&) { return std::string("ZARVOK_UNUSED=1"); },
                                {"SOURCE", "RESERVE", "pas"},
                                Failure}),
    [](const testing::TestParamInfo<JournalCase>& info) { return info.param.name; });

// Both are std::string because a name may hold a NUL byte, at which a plain C string would end.
struct EscapeCase {
  std::string text;
  std::string printed;
};

class EscapingAName : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapingAName, WritesControlsAndBadBytesAsCEscapes) {
  EXPECT_EQ(tools::Escaped(GetParam().text), GetParam().printed);
}

// Well-formed UTF-8 such as the two bytes of an accented e is printed as it is; other bytes above
// ASCII become three octal digits, so 0x9B is written \233. The fixed width keeps a digit that
// follows apart, as in \23331m. That literal is split in the source because a hex escape would
// otherwise take in the "31" after it.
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

}  // namespace
