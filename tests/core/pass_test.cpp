/*
 * Runs a Reserver over throwaway folders and checks three results of a pass: the file list it
 * fills, the outcomes its sink hears and what then lies in the reserve. The fixture makes only the
 * source folder, so the pass has to create the reserve unless a test made it first. A test writes
 * its files, calls Run and then reads fileList, heard and ReserveNames. The reserver and the list
 * live as long as the fixture, so two Run calls in a test are successive passes of one object. The
 * last tests let RunPass throw and check the error code and its shown text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/io_error.h"
#include "reserving/reserving.h"
#include "temp_folder.h"

namespace {

using reserving::EntryStatus;
using reserving::FileList;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// An outcome kept past the sink call; the reason is turned into a string of its own, so a test can
// read it after the pass has returned.
struct Heard {
  std::string path;
  EntryStatus status;
  std::string reason;
};

class ReservingPass : public testing::Test {
 protected:
  ReservingPass() : source(root / "source"), reserve(root / "reserve") { MakeFolder(source); }

  void Source(const std::string& name, const std::string& content = "content") {
    WriteFile(platform::JoinPath(source, name), content);
  }

  // Runs a pass and records what the outcome sink heard.
  void Run(const std::string& extensions) { RunWith(source, reserve, extensions); }

  void RunWith(const std::string& sourcePath, const std::string& reservePath,
               const std::string& extensions) {
    // Only the record of outcomes is cleared here. The file list goes in as the last pass or the
    // test left it, since emptying it is the pass's own duty.
    heard.clear();
    reserver.RunPass(sourcePath, reservePath, extensions, fileList,
                     [this](const reserving::EntryOutcome& outcome) {
                       heard.push_back({outcome.path, outcome.status, std::string(outcome.reason)});
                     });
  }

  // Joins with a plain slash instead of platform::JoinPath, so the expected paths do not depend on
  // the code that joins them in Source.
  std::string InSource(const std::string& name) const { return source + "/" + name; }
  std::string InReserve(const std::string& name) const { return reserve + "/" + name; }

  std::vector<std::string> ReserveNames() const {
    std::vector<std::string> names;
    // Takes in hidden names and folders too, so a temporary that stayed behind would show up in a
    // comparison with the expected names. Throws when the reserve does not exist.
    for (const auto& entry : std::filesystem::directory_iterator(reserve)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is read in no fixed order; sorting makes the names comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first because members are initialised in this order and both paths below are built
  // from it.
  TempFolder root;
  const std::string source;
  const std::string reserve;
  reserving::Reserver reserver;
  FileList fileList;
  std::vector<Heard> heard;
};

TEST_F(ReservingPass, ListsEntriesFieldByFieldAndCopiesThem) {
  Source("a.dpr", "dpr");
  Source("b.pas", "pas");
  Source("c.dfm", "dfm");
  Source("notes.txt");

  Run("dfm;pas;dpr");

  // The list follows the order of the extension fields, not of the names: dfm comes first, so
  // c.dfm leads although it sorts last.
  EXPECT_EQ(fileList, (FileList{InSource("c.dfm"), InSource("b.pas"), InSource("a.dpr")}));
  EXPECT_EQ(ReserveNames(), (std::vector<std::string>{"a.dpr", "b.pas", "c.dfm"}));
  EXPECT_EQ(ReadFile(InReserve("c.dfm")), "dfm");
  EXPECT_EQ(ReadFile(InReserve("b.pas")), "pas");
}

TEST_F(ReservingPass, ReplacesTheCopyOfAnEarlierPass) {
  Source("a.pas", "first");
  Run("pas");
  Source("a.pas", "second");
  Run("pas");
  EXPECT_EQ(ReadFile(InReserve("a.pas")), "second");
}

TEST_F(ReservingPass, EmptiesTheListAndFindsWhatAppearedBetweenPasses) {
  // A stale entry that the pass must drop, not append to.
  fileList = {"left over"};
  Source("a.pas");
  Run("pas");
  EXPECT_EQ(fileList, FileList{InSource("a.pas")});

  Source("b.pas");
  Run("pas");
  // Both files match the same field, and within a field the order is that of the directory, so a
  // sorted copy is compared.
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
  // Seconds and nanoseconds are both compared, so even a copy stamped anew within the same second
  // would be noticed.
  EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  EXPECT_EQ(second.st_mode, first.st_mode);
}

struct Joins {
  bool sourceEndsWithDelimiter;
  bool reserveEndsWithDelimiter;
};

class ReservingPassJoins : public ReservingPass, public testing::WithParamInterface<Joins> {};

TEST_P(ReservingPassJoins, PutsOneDelimiterBetweenFolderAndName) {
  Source("a.pas", "a");
  const std::string sourceText = source + (GetParam().sourceEndsWithDelimiter ? "/" : "");
  const std::string reserveText = reserve + (GetParam().reserveEndsWithDelimiter ? "/" : "");

  RunWith(sourceText, reserveText, "pas");

  // With both delimiters the pass gets ".../source/" and ".../reserve/", yet the listed path must
  // have a single slash before a.pas.
  EXPECT_EQ(fileList, FileList{InSource("a.pas")});
  EXPECT_EQ(ReadFile(InReserve("a.pas")), "a");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFinalDelimiter, ReservingPassJoins,
                         testing::Values(Joins{false, false}, Joins{true, false},
                                         Joins{false, true}, Joins{true, true}));

TEST_F(ReservingPass, DoesNotSearchAReserveInsideTheSource) {
  const std::string inner = InSource("__Zarvok");
  MakeFolder(inner);
  // Matches the extension, so it would be listed if the pass went down into the reserve.
  WriteFile(inner + "/old.pas", "old");
  Source("a.pas");

  RunWith(source + "/", inner, "pas");

  EXPECT_EQ(fileList, FileList{InSource("a.pas")});
  EXPECT_TRUE(std::filesystem::exists(inner + "/a.pas"));
}

TEST_F(ReservingPass, AnEmptyFieldListsNamesWithoutExtension) {
  Source("a.pas");
  Source("Makefile");
  Source("a.txt");

  // The final semicolon opens a second, empty field. It picks Makefile, which has no extension,
  // and comes after the pas field in the list; a.txt fits neither.
  Run("pas;");

  EXPECT_EQ(fileList, (FileList{InSource("a.pas"), InSource("Makefile")}));
}

TEST_F(ReservingPass, AnEmptyExtensionListCollectsNothingButCreatesTheReserve) {
  Source("a.pas");
  Run("");
  EXPECT_TRUE(fileList.empty());
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(platform::FolderExists(reserve));
}

TEST_F(ReservingPass, CopiesANameThatIsNotValidUtf8) {
  // The bytes ff and fe never occur in UTF-8, and e4 lacks its following bytes. The upper-case
  // extension also shows that matching "pas" ignores case.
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
  ASSERT_EQ(heard.size(), 2u);
  // Both entries match one field, so either may come first; they are told apart by path.
  for (const Heard& entry : heard) {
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

  std::vector<std::string> heardPaths;
  for (const Heard& entry : heard) heardPaths.push_back(entry.path);
  EXPECT_EQ(heardPaths, fileList);
  // The folder d.dpr is the one match of the last field and so ends the list, as a.dfm begins it.
  EXPECT_EQ(heard.back().status, EntryStatus::Skipped);
  EXPECT_EQ(heard.front().status, EntryStatus::Copied);
}

TEST_F(ReservingPass, EndsAfterTheEntryWhoseSinkThrows) {
  Source("a.pas");
  Source("b.pas");
  // A local type, so that only the sink's own exception satisfies EXPECT_THROW.
  struct Stop {};
  int heardCount = 0;
  EXPECT_THROW(reserver.RunPass(source, reserve, "pas", fileList,
                                [&](const reserving::EntryOutcome&) {
                                  ++heardCount;
                                  throw Stop{};
                                }),
               Stop);
  EXPECT_EQ(heardCount, 1);
  // Which of the two was copied depends on directory order, so only the count is checked. It also
  // shows that no temporary was left beside the copy.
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
    // The count stays at 1 if the next outcome is not a copy; the link check keeps the swap from
    // being done twice.
    if (copied == 1 && !std::filesystem::is_symlink(reserve)) {
      // A rename leaves the folder itself the same, so a descriptor opened on it earlier now leads
      // to "moved".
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
  EXPECT_EQ(inMoved, EntryCount);
}

TEST_F(ReservingPass, ClearsATemporaryThatAKilledCopyLeftAnHourAgo) {
  Source("a.pas");
  MakeFolder(reserve);
  const std::string leftover = InReserve(".zarvok-tmp-AbC123");
  WriteFile(leftover, "half a copy");
  // The first time is the access time, left alone by UTIME_OMIT; the second sets the modification
  // time back 7200 seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 2 * 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);

  Run("pas");

  EXPECT_EQ(ReserveNames(), std::vector<std::string>{"a.pas"});
}

// The error a pass ends with, as the window's box shows it, or "" when it ends well.
std::string PassError(reserving::Reserver& reserver, const std::string& source,
                      const std::string& reserve, FileList& fileList, int& errorCode) {
  try {
    reserver.RunPass(source, reserve, "pas", fileList);
  } catch (const platform::InOutError& error) {
    // Written only on failure, so callers start from 0 to tell that no error came. Exceptions of
    // other types pass through and fail the test.
    errorCode = error.ErrorCode();
    return platform::ExceptionDisplayText(error.what());
  }
  return "";
}

TEST_F(ReservingPass, AMissingParentEndsThePassBeforeAnyCopy) {
  Source("a.pas");
  int errorCode = 0;
  const std::string missing = root / "missing/reserve";

  EXPECT_EQ(PassError(reserver, source, missing, fileList, errorCode), "Invalid filename.");
  EXPECT_EQ(errorCode, 3);
  // The pass creates the last folder of the reserve path but none of its parents.
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
  // The list is filled although the pass fails, so a caller can find entries in it that were not
  // copied.
  EXPECT_EQ(fileList, FileList{InSource("a.pas")});
}

TEST_F(ReservingPass, AFileAtTheReservePathEndsThePassBeforeAnyCopy) {
  Source("a.pas");
  WriteFile(reserve, "not a folder");
  int errorCode = 0;

  // Code 183 is shown by its number, whereas code 3 has a text of its own.
  EXPECT_EQ(PassError(reserver, source, reserve, fileList, errorCode), "I/O error 183.");
  EXPECT_EQ(errorCode, 183);
  EXPECT_EQ(ReadFile(reserve), "not a folder");
}

TEST_F(ReservingPass, AnEmptyReservePathIsAnInvalidFilename) {
  Source("a.pas");
  int errorCode = 0;
  EXPECT_EQ(PassError(reserver, source, "", fileList, errorCode), "Invalid filename.");
  EXPECT_EQ(errorCode, 3);
}

}  // namespace
