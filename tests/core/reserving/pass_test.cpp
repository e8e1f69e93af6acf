/*
 * Runs whole reserving passes on real folders and checks three things they leave: the file list,
 * the outcomes told to the sink, and the contents of the reserve. The fixture makes a source
 * folder under a temporary root, and Run or RunWith passes it to one Reserver and gathers the
 * outcomes. The Reserver and the file list live as long as the test, so a second run in the same
 * test meets what the first one left. Tests that depend on denied access rely on
 * RerunAsOrdinaryUser, since root is not held back by permission bits.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/reserving/reserving.h"
#include "core/text/exception_text.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temporary_names.h"
#include "rerun.h"
#include "temp_folder.h"

namespace {

using reserving::EntryStatus;
using reserving::FileList;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// An outcome kept as plain values, so that it can be examined after the pass has ended. The reason
// is empty where the outcome carried no failure.
struct Reported {
  std::string path;
  EntryStatus status;
  std::string reason;
};

class ReservingPass : public testing::Test {
 protected:
  // Only the source is created. The reserve is left missing, so a test that does not make it also
  // checks that the pass does.
  ReservingPass() : source(root / "source"), reserve(root / "reserve") { MakeFolder(source); }

  void Source(const std::string& name, const std::string& content = "content") {
    WriteFile(platform::JoinPath(source, name), content);
  }

  // Runs a pass and records what the outcome sink reported.
  void Run(const std::string& extensions) { RunWith(source, reserve, extensions); }

  void RunWith(const std::string& sourcePath, const std::string& reservePath,
               const std::string& extensions) {
    // The outcomes of an earlier run are dropped, but fileList is left alone: emptying it is the
    // pass's own task, and a test puts an old entry there to see it done. If the pass throws,
    // reported holds what was told up to then.
    reported.clear();
    reserver.RunPass(
        sourcePath, reservePath, extensions, fileList,
        [this](const reserving::EntryOutcome& outcome) {
          reported.push_back({outcome.path, outcome.status,
                              outcome.failure ? outcome.failure->what() : std::string()});
        });
  }

  std::string InSource(const std::string& name) const { return source + "/" + name; }
  std::string InReserve(const std::string& name) const { return reserve + "/" + name; }

  // Sorted, because a folder is read in no fixed order. Hidden names are included, so a temporary
  // file left behind would show up in the comparisons.
  std::vector<std::string> ReserveNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(reserve)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay above source and reserve: members are initialised in the order of their declaration,
  // and both paths are built from root.
  TempFolder root;
  const std::string source;
  const std::string reserve;
  reserving::Reserver reserver;
  FileList fileList;
  std::vector<Reported> reported;
};

TEST_F(ReservingPass, ListsEntriesFieldByFieldAndCopiesThem) {
  Source("a.dpr", "dpr");
  Source("b.pas", "pas");
  Source("c.dfm", "dfm");
  Source("notes.txt");

  Run("dfm;pas;dpr");

  // The order can be spelled out because each field finds one file. It follows the fields
  // "dfm;pas;dpr", not the names, which would put a.dpr first.
  EXPECT_EQ(fileList, (FileList{InSource("c.dfm"), InSource("b.pas"), InSource("a.dpr")}));
  EXPECT_EQ(ReserveNames(), (std::vector<std::string>{"a.dpr", "b.pas", "c.dfm"}));
  EXPECT_EQ(ReadFile(InReserve("c.dfm")), "dfm");
  EXPECT_EQ(ReadFile(InReserve("b.pas")), "pas");
}

TEST_F(ReservingPass, ReplacesTheCopyOfAnEarlierPass) {
  Source("a.pas", "first");
  Run("pas");
  // The new content is six bytes where the old was five, so the change shows in the size even if
  // both writes fall on the same time stamp.
  Source("a.pas", "second");
  Run("pas");
  EXPECT_EQ(ReadFile(InReserve("a.pas")), "second");
}

TEST_F(ReservingPass, EmptiesTheListAndFindsWhatAppearedBetweenPasses) {
  // A stale entry that the pass has to drop before it lists anything.
  fileList = {"left over"};
  Source("a.pas");
  Run("pas");
  EXPECT_EQ(fileList, FileList{InSource("a.pas")});

  Source("b.pas");
  Run("pas");
  // Both files belong to one field, and their order within it is that of the folder, so a sorted
  // copy is compared.
  FileList sorted = fileList;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (FileList{InSource("a.pas"), InSource("b.pas")}));
  EXPECT_EQ(ReserveNames(), (std::vector<std::string>{"a.pas", "b.pas"}));
}

TEST_F(ReservingPass, LeavesTheReserveAsItWasOverUnchangedFiles) {
  Source("a.pas", "a");
  Source("b.pas", "b");
  Run("pas");
  struct stat first {};
  ASSERT_EQ(stat(InReserve("a.pas").c_str(), &first), 0);

  Run("pas");
  struct stat second {};
  ASSERT_EQ(stat(InReserve("a.pas").c_str(), &second), 0);
  EXPECT_EQ(ReserveNames(), (std::vector<std::string>{"a.pas", "b.pas"}));
  EXPECT_EQ(ReadFile(InReserve("a.pas")), "a");
  // Time to the nanosecond and mode are those of the first copy. This holds whether the second
  // pass leaves the file alone or writes it anew with the same time and mode.
  EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  EXPECT_EQ(second.st_mode, first.st_mode);
}

// Whether each path is handed over with a slash at its end. The two vary independently, which
// gives four rows.
struct Joins {
  bool sourceEndsWithDelimiter;
  bool reserveEndsWithDelimiter;
};

// ReservingPass already derives from testing::Test, so the parameter comes by WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReservingPassJoins : public ReservingPass, public testing::WithParamInterface<Joins> {};

TEST_P(ReservingPassJoins, PutsOneDelimiterBetweenFolderAndName) {
  Source("a.pas", "a");
  const std::string sourceText = source + (GetParam().sourceEndsWithDelimiter ? "/" : "");
  const std::string reserveText = reserve + (GetParam().reserveEndsWithDelimiter ? "/" : "");

  RunWith(sourceText, reserveText, "pas");

  // InSource puts in exactly one slash, so a path joined as "source//a.pas" would not compare
  // equal.
  EXPECT_EQ(fileList, FileList{InSource("a.pas")});
  EXPECT_EQ(ReadFile(InReserve("a.pas")), "a");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFinalDelimiter, ReservingPassJoins,
                         testing::Values(Joins{false, false}, Joins{true, false},
                                         Joins{false, true}, Joins{true, true}));

TEST_F(ReservingPass, DoesNotSearchAReserveInsideTheSource) {
  const std::string inner = InSource("__Zarvok");
  MakeFolder(inner);
  WriteFile(inner + "/old.pas", "old");
  Source("a.pas");

  // The reserve is a folder within the source, and the source path ends with a slash as well. Only
  // the top level of the source is searched, so old.pas must stay out of the list.
  RunWith(source + "/", inner, "pas");

  EXPECT_EQ(fileList, FileList{InSource("a.pas")});
  EXPECT_TRUE(std::filesystem::exists(inner + "/a.pas"));
}

TEST_F(ReservingPass, AnEmptyFieldListsNamesWithoutExtension) {
  Source("a.pas");
  Source("Makefile");
  Source("a.txt");

  // Two fields: "pas" and, after the semicolon, an empty one. a.txt fits neither, and the order of
  // the fields puts Makefile last.
  Run("pas;");

  EXPECT_EQ(fileList, (FileList{InSource("a.pas"), InSource("Makefile")}));
}

// Every file of /proc says it holds 0 bytes. Settings that change between the pass and the look
// afterwards (counters) may differ, but none may be empty where its source is not.
TEST_F(ReservingPass, CopiesWhatFilesOfProcHoldThoughTheyTellNoSize) {
  const std::string kernel = "/proc/sys/kernel";
  // The two fields are "*" and the empty one. ostype has no dot in its name, and the last check of
  // this test needs it listed and copied.
  RunWith(kernel, reserve, "*;");

  int copied = 0;
  for (const Reported& entry : reported) {
    // The folder also holds entries that are not copied, such as subfolders, and these have
    // nothing to compare.
    if (entry.status != EntryStatus::Copied) continue;
    ++copied;
    const std::string name = platform::NamePart(entry.path);
    EXPECT_EQ(ReadFile(InReserve(name)).empty(), ReadFile(kernel + "/" + name).empty()) << name;
  }
  // Without this, the loop would pass even if no entry had been copied.
  EXPECT_GT(copied, 0);
  EXPECT_EQ(ReadFile(InReserve("ostype")), ReadFile(kernel + "/ostype"));
}

TEST_F(ReservingPass, AnEmptyExtensionListCollectsNothingButCreatesTheReserve) {
  Source("a.pas");
  // An empty field would list it; an empty list has no field at all.
  Source("Makefile");
  Run("");
  EXPECT_TRUE(fileList.empty());
  EXPECT_TRUE(reported.empty());
  // The reserve is made even when there is nothing to put in it.
  EXPECT_TRUE(platform::FolderExists(reserve));
}

TEST_F(ReservingPass, CopiesANameThatIsNotValidUtf8) {
  // The bytes must come through unchanged in the list and in the reserve. The capital extension
  // also has to match the field "pas".
  const std::string name = "\xff\xfe-latin1-\xe4.PAS";
  Source(name, "bytes");
  Run("pas");
  EXPECT_EQ(fileList, FileList{InSource(name)});
  EXPECT_EQ(ReadFile(InReserve(name)), "bytes");
}

TEST_F(ReservingPass, ListsAMatchingFolderAndReportsItSkipped) {
  MakeFolder(InSource("folder.pas"));
  Source("a.pas");

  Run("pas");

  ASSERT_EQ(fileList.size(), 2u);
  ASSERT_EQ(reported.size(), 2u);
  // Both entries come from one field in no fixed order, so each is recognised by its path. The
  // folder is in the list like any match, but no folder of that name appears in the reserve.
  for (const Reported& entry : reported) {
    if (entry.path == InSource("folder.pas")) {
      EXPECT_EQ(entry.status, EntryStatus::Skipped);
      EXPECT_FALSE(entry.reason.empty());
    } else {
      EXPECT_EQ(entry.status, EntryStatus::Copied);
    }
  }
  EXPECT_EQ(ReserveNames(), std::vector<std::string>{"a.pas"});
}

TEST_F(ReservingPass, TellsTheSinkOfEveryEntryInListOrder) {
  Source("a.dfm");
  Source("b.pas");
  Source("c.pas");
  MakeFolder(InSource("d.dpr"));

  Run("dfm;pas;dpr");

  std::vector<std::string> reportedPaths;
  for (const Reported& entry : reported) reportedPaths.push_back(entry.path);
  // The order of b.pas and c.pas is not fixed, so the reports are compared with the list itself.
  // The first and last entries are certain, since each is the only match of its field.
  EXPECT_EQ(reportedPaths, fileList);
  EXPECT_EQ(reported.back().status, EntryStatus::Skipped);
  EXPECT_EQ(reported.front().status, EntryStatus::Copied);
}

TEST_F(ReservingPass, EndsAfterTheEntryWhoseSinkThrows) {
  Source("a.pas");
  Source("b.pas");
  // Not derived from std::exception, so a handler for the standard exceptions on the way out would
  // not catch it. It must reach the caller as it was thrown.
  struct Stop {};
  int reportedCount = 0;
  EXPECT_THROW(reserver.RunPass(source, reserve, "pas", fileList,
                                [&](const reserving::EntryOutcome&) {
                                  ++reportedCount;
                                  throw Stop{};
                                }),
               Stop);
  EXPECT_EQ(reportedCount, 1);
  // The entry that was reported is in the reserve. The other was not copied, and no temporary file
  // stands beside the copy.
  EXPECT_EQ(ReserveNames().size(), 1u);
}

// A reserve folder swapped for a link while the pass runs: the pass goes on in the folder it
// opened, before and after the copies it had made ready; nothing goes where the link leads.
TEST_F(ReservingPass, WritesNothingThroughAReserveFolderSwappedForALink) {
  constexpr int EntryCount = 300;  // more than one flush of copies
  for (int i = 0; i < EntryCount; ++i) Source("e" + std::to_string(1000 + i) + ".pas");
  MakeFolder(reserve);
  const std::string moved = root / "moved";
  const std::string elsewhere = root / "elsewhere";
  MakeFolder(elsewhere);
  int copied = 0;

  reserver.RunPass(source, reserve, "pas", fileList, [&](const reserving::EntryOutcome& outcome) {
    if (outcome.status == EntryStatus::Copied) ++copied;
    // The swap is made at the first copied entry. Since copied stays at 1 while entries with
    // another status are reported, the look at the link keeps the swap from being tried twice.
    if (copied == 1 && !std::filesystem::is_symlink(reserve)) {
      std::filesystem::rename(reserve, moved);
      std::filesystem::create_directory_symlink(elsewhere, reserve);
    }
  });

  EXPECT_EQ(copied, EntryCount);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  int inMoved = 0;
  for (const auto& entry : std::filesystem::directory_iterator(moved)) {
    EXPECT_EQ(ReadFile(entry.path()), "content");
    ++inMoved;
  }
  // The moved folder holds one file for each entry, so copies from before and after the swap went
  // to the same place and no temporary file is left among them.
  EXPECT_EQ(inMoved, EntryCount);
}

// Left by a copy killed on another machine, as its run would have written it long since.
TEST_F(ReservingPass, ClearsATemporaryThatAKilledCopyLeftAnHourAgo) {
  Source("a.pas");
  MakeFolder(reserve);
  const std::string leftover = InReserve(platform::TemporaryNameOf({"othermachine", 42}, "abc123"));
  WriteFile(leftover, "half a copy");
  // The access time is left as it is and the modification time is set back 7200 seconds, two
  // hours. This has to follow WriteFile, because writing would bring the time up to the present.
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 2 * 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);

  Run("pas");

  EXPECT_EQ(ReserveNames(), std::vector<std::string>{"a.pas"});
}

// Every file and folder under folder, with each file's content.
std::map<std::string, std::string> Tree(const std::string& folder) {
  // A map, so two trees compare equal whatever order the folders were read in. A file or folder
  // added, removed or renamed shows in the keys, changed content in the values.
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    tree[entry.path().string()] = entry.is_directory() ? "(folder)" : ReadFile(entry.path());
  }
  return tree;
}

// One way in which making the reserve fails, with the text and the Windows error number the user
// is to see.
struct CreationFailure {
  std::string name;
  // Lays out what the row needs under the test's root folder; gives the reserve path.
  std::string (*setUp)(const std::string& root);
  std::string shownText;
  int errorNumber;
  bool asOrdinaryUser;  // root may create a folder anywhere
};

// Lets a failing test print the row by its name.
std::ostream& operator<<(std::ostream& out, const CreationFailure& row) { return out << row.name; }

class ReservingPassCreationFailure : public ReservingPass,
                                     public testing::WithParamInterface<CreationFailure> {};

TEST_P(ReservingPassCreationFailure, EndsThePassBeforeAnyCopy) {
  const CreationFailure& row = GetParam();
  // Permission bits do not stop root, so such a row proves something only as an ordinary user.
  // When the call gives true, this process leaves the rest of the test out.
  if (row.asOrdinaryUser && testing_support::RerunAsOrdinaryUser()) return;
  Source("a.pas");
  const std::string reservePath = row.setUp(root.Path());
  // Taken after setUp, so that what the row lays out counts as already there and only the pass's
  // own changes would make a difference.
  const auto before = Tree(root.Path());
  std::string shownText;
  int errorNumber = 0;

  // If nothing is thrown, the text stays empty and the number 0, which no row expects, so the
  // checks below fail. An exception of another type leaves the test and fails it too.
  try {
    RunWith(source, reservePath, "pas");
  } catch (const platform::Error& error) {
    // As the window shows it.
    errorNumber = platform::WindowsErrorNumber(error.Code());
    shownText = core::ExceptionDisplayText(core::IoErrorText(errorNumber));
  }

  EXPECT_EQ(shownText, row.shownText);
  EXPECT_EQ(errorNumber, row.errorNumber);
  // Nothing copied, and no folder made on the way.
  EXPECT_TRUE(reported.empty());
  // Contents are compared as well as names, so the file standing at the reserve path must also be
  // untouched.
  EXPECT_EQ(Tree(root.Path()), before);
  // What the searches found stays for the next pass.
  EXPECT_EQ(fileList, FileList{InSource("a.pas")});
}

// Reserve paths that cannot be created, laid out under root.
std::string UnderAMissingParent(const std::string& root) { return root + "/missing/reserve"; }

// The path exists but is not a folder, so it can be neither created nor used.
std::string AtAFile(const std::string& root) {
  WriteFile(root + "/reserve", "not a folder");
  return root + "/reserve";
}

std::string Empty(const std::string&) { return ""; }

std::string InAFolderWithoutWriteAccess(const std::string& root) {
  const std::string locked = root + "/locked";
  MakeFolder(locked);
  // Throws because an ASSERT can be used only in a function that returns void. The locked folder
  // can still be deleted while it is empty, since that takes write access to its parent alone.
  if (chmod(locked.c_str(), 0555) != 0) throw std::runtime_error("chmod failed: " + locked);
  return locked + "/reserve";
}

// In Windows' numbering 3 is a path not found, 5 access denied and 183 something that already
// exists. The first two are shown in words, 183 by its number.
INSTANTIATE_TEST_SUITE_P(
    Reserve, ReservingPassCreationFailure,
    testing::Values(CreationFailure{"MissingParent", UnderAMissingParent, "Invalid filename.", 3,
                                    false},
                    CreationFailure{"FileAtTheReservePath", AtAFile, "I/O error 183.", 183, false},
                    CreationFailure{"EmptyPath", Empty, "Invalid filename.", 3, false},
                    CreationFailure{"CreationDenied", InAFolderWithoutWriteAccess,
                                    "File access denied.", 5, true}),
    [](const testing::TestParamInfo<CreationFailure>& info) { return info.param.name; });

// What each entry came to, by path: "copied", or "failed: " and the reason.
std::map<std::string, std::string> Outcomes(const std::vector<Reported>& reported) {
  // Keyed by path, so the order of the reports does not matter; if a path is reported twice, the
  // later outcome stands. A skipped entry becomes "neither", which no expectation here contains.
  std::map<std::string, std::string> outcomes;
  for (const Reported& entry : reported) {
    outcomes[entry.path] = entry.status == EntryStatus::Copied   ? "copied"
                           : entry.status == EntryStatus::Failed ? "failed: " + entry.reason
                                                                 : "neither";
  }
  return outcomes;
}

// A source folder that was a reserve once holds what a killed run left there: such an entry is
// not copied, since its copy would be taken for our leftover and removed by the next pass; it
// fails, saying why, pass after pass, and what else the source holds is copied.
TEST_F(ReservingPass, AnEntryNamedAsOurTemporariesFailsAndIsNotCopied) {
  // Carries the host name of this very run, unlike the leftover from "othermachine" in the earlier
  // test.
  const std::string leftover =
      platform::TemporaryNameOf({platform::ThisRun().host, 99'999'999}, "abc123");
  Source(leftover, "half a copy");
  Source("a.pas", "a");
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    // The field "*" is there so that the leftover is listed whatever its name looks like. The
    // second round shows that its failure is neither forgotten nor turned into a copy.
    Run("*");

    EXPECT_EQ(Outcomes(reported),
              (std::map<std::string, std::string>{
                  {InSource("a.pas"), "copied"},
                  {InSource(leftover), "failed: named as this program's temporary files are"}}));
    EXPECT_EQ(ReserveNames(), std::vector<std::string>{"a.pas"});
  }
}

// Gives a folder its write access back, also when the test fails, so that it can be removed.
struct WritableAgain {
  ~WritableAgain() { chmod(folder.c_str(), 0755); }
  std::string folder;
};

TEST_F(ReservingPass, AnUnreadableSourceFileFailsAloneAndKeepsItsOldCopy) {
  if (testing_support::RerunAsOrdinaryUser()) return;
  Source("a.pas", "a");
  Source("b.pas", "secret");
  Source("c.pas", "c");
  MakeFolder(reserve);
  WriteFile(InReserve("b.pas"), "old");
  // With no permission bits left, the owner cannot open the file either. The old copy was written
  // beforehand, so its survival shows that a failed entry does not clear its place in the reserve.
  ASSERT_EQ(chmod(InSource("b.pas").c_str(), 0), 0);

  Run("pas");

  EXPECT_EQ(Outcomes(reported),
            (std::map<std::string, std::string>{{InSource("a.pas"), "copied"},
                                                {InSource("b.pas"), "failed: Permission denied"},
                                                {InSource("c.pas"), "copied"}}));
  // The failure of b.pas stops neither of the others, wherever it comes in the list.
  EXPECT_EQ(ReserveNames(), (std::vector<std::string>{"a.pas", "b.pas", "c.pas"}));
  EXPECT_EQ(ReadFile(InReserve("a.pas")), "a");
  EXPECT_EQ(ReadFile(InReserve("b.pas")), "old");
  EXPECT_EQ(ReadFile(InReserve("c.pas")), "c");
}

TEST_F(ReservingPass, AnUnwritableReserveFailsEveryEntryAndWritesNothing) {
  if (testing_support::RerunAsOrdinaryUser()) return;
  Source("a.pas", "new");
  Source("b.pas", "new");
  MakeFolder(reserve);
  WriteFile(InReserve("a.pas"), "old");
  // Without write access to the folder no file can be created, renamed or removed in it, though
  // those in it may still be read. It comes after WriteFile, which needs that access.
  ASSERT_EQ(chmod(reserve.c_str(), 0555), 0);
  // A local of the test, so it is destroyed before the fixture's root and the folder is writable
  // again by then.
  const WritableAgain unlock{reserve};

  Run("pas");

  EXPECT_EQ(Outcomes(reported),
            (std::map<std::string, std::string>{{InSource("a.pas"), "failed: Permission denied"},
                                                {InSource("b.pas"), "failed: Permission denied"}}));
  EXPECT_EQ(ReserveNames(), std::vector<std::string>{"a.pas"});
  // The folder's mode alone would not stop writing into a file that already exists, so the old
  // content also shows that the copy was not overwritten in place.
  EXPECT_EQ(ReadFile(InReserve("a.pas")), "old");
}

}  // namespace
