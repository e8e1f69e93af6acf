// What every platform's copies promise: the bytes and modification time of the source, the old
// copy replaced only by a complete new one, and nothing left behind whatever happens.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/reserving/copier.h"
#include "platform/file_stamp.h"
#include "platform/folder.h"
#include "scratch_folder.h"

namespace {

using platform::Folder;
using platform::Links;
using platform::Operation;
using platform::RegularFileStamp;
using reserving::Copier;
using reserving::CopyResult;
using testing_support::ScratchFolder;

// Public, for the tables of cases to arrange and check.
class CopyContract : public testing::Test {
 public:
  // GoogleTest builds a new fixture for each test, so each starts with two empty folders. They
  // must exist before Copy opens them. The member root is already initialised here, although it is
  // declared further down.
  CopyContract() {
    testing_support::MakeFolder(root / "source");
    testing_support::MakeFolder(root / "reserve");
  }

  std::string SourcePath(const std::string& name) const {
    return testing_support::Join(root / "source", name);
  }
  std::string ReservePath(const std::string& name) const {
    return testing_support::Join(root / "reserve", name);
  }

  // Copies each name in turn; the results in the order reported.
  std::vector<CopyResult> Copy(const std::vector<std::string>& names) {
    // The folders are declared before the copier, so they are destroyed after it.
    const Folder source = Folder::Open(root / "source");
    const Folder reserve = Folder::Open(root / "reserve");
    std::vector<CopyResult> results;
    // The callback writes to results by reference, so results is declared before the copier too.
    // Comparing the entry number with the count so far proves that no entry is missed, repeated or
    // out of turn.
    Copier copies(reserve, [&](std::size_t entry, const CopyResult* result) {
      EXPECT_EQ(entry, results.size());
      // A null result stands for a passed entry; an empty CopyResult keeps the positions in step
      // with the entry numbers.
      results.push_back(result != nullptr ? *result : CopyResult{});
    });
    for (std::size_t i = 0; i < names.size(); ++i) copies.Copy(i, source, names[i]);
    // Results are read only after Finish, so the tests hold whether a copy is reported at once or
    // later. A failed copy shows in its own result and leaves the return value of Finish empty, as
    // the failure cases below rely on.
    EXPECT_FALSE(copies.Finish().has_value());
    return results;
  }

  // If nothing was reported, at(0) throws and the test fails instead of reading past the end.
  CopyResult CopyOne(const std::string& name) { return Copy({name}).at(0); }

  std::vector<std::string> ReserveNames() const {
    return testing_support::NamesIn(root / "reserve");
  }

  ScratchFolder root;
};

TEST_F(CopyContract, CopiesBytesAndModificationTime) {
  // The size is 3,145,728 + 3 bytes, so the last piece is a short one, and losing it would show.
  const std::string bytes = std::string(3 << 20, 'x') + "end";  // more than one buffer
  testing_support::WriteBytes(SourcePath("a.pas"), bytes);
  // An age of 30 hours keeps the source's time well apart from the present, so a copy that merely
  // kept its own creation time would fail.
  testing_support::AgeBy(SourcePath("a.pas"), std::chrono::hours(30));
  const CopyResult result = CopyOne("a.pas");
  ASSERT_TRUE(result.copied) << (result.failure ? result.failure->what() : "");
  EXPECT_EQ(testing_support::ReadBytes(ReservePath("a.pas")), bytes);
  const Folder source = Folder::Open(root / "source");
  const Folder reserve = Folder::Open(root / "reserve");
  // The source may be reached through a link, but the copy is looked at without following one, so
  // a link standing in its place cannot pass for a copy.
  const auto sourceStamp = RegularFileStamp(source, "a.pas", Links::Follow);
  const auto copyStamp = RegularFileStamp(reserve, "a.pas", Links::NotFollowed);
  ASSERT_TRUE(sourceStamp && copyStamp);
  EXPECT_EQ(result.source, *sourceStamp);
  ASSERT_TRUE(result.copy.has_value());
  EXPECT_EQ(*result.copy, *copyStamp);  // what the skip compares on the next pass
  EXPECT_EQ(copyStamp->modified, sourceStamp->modified);
  EXPECT_EQ(copyStamp->size, static_cast<std::int64_t>(bytes.size()));
  // Equal bytes and times would also hold for a hard link to the source; this demands a separate
  // file.
  EXPECT_FALSE(copyStamp->SameFile(*sourceStamp));
  EXPECT_EQ(ReserveNames(), std::vector<std::string>{"a.pas"});
}

struct Replacement {
  const char* what;
  std::string oldBytes;
  std::string newBytes;
  bool oldReadOnly;
};

// Windows refuses to rename over a read-only file; the copy must get there all the same.
TEST_F(CopyContract, ReplacesTheOldCopy) {
  // The shorter and the empty file would show old bytes left behind if the copy were written over
  // the old file without cutting it.
  const Replacement replacements[] = {
      {"a longer file", "old", "the new content", false},
      {"a shorter file", "the old content", "new", false},
      {"an empty file", "old", "", false},
      {"a read-only old copy", "old", "new", true},
  };
  for (const Replacement& replacement : replacements) {
    SCOPED_TRACE(replacement.what);
    testing_support::WriteBytes(SourcePath("a.pas"), replacement.newBytes);
    // This overwrites what the case before left in the reserve, so each case starts from its own
    // old bytes.
    testing_support::WriteBytes(ReservePath("a.pas"), replacement.oldBytes);
    if (replacement.oldReadOnly) testing_support::MakeReadOnly(ReservePath("a.pas"));
    const CopyResult result = CopyOne("a.pas");
    EXPECT_TRUE(result.copied) << (result.failure ? result.failure->what() : "");
    EXPECT_EQ(testing_support::ReadBytes(ReservePath("a.pas")), replacement.newBytes);
    // A single name also shows that no temporary file remains.
    EXPECT_EQ(ReserveNames(), std::vector<std::string>{"a.pas"});
  }
}

TEST_F(CopyContract, CopiesAReadOnlySourceAsReadOnly) {
  testing_support::WriteBytes(SourcePath("a.pas"), "fixed");
  testing_support::MakeReadOnly(SourcePath("a.pas"));
  ASSERT_TRUE(CopyOne("a.pas").copied);
  EXPECT_TRUE(testing_support::IsReadOnly(ReservePath("a.pas")));
  // The first copy is itself read-only by now, so a second pass over an unchanged read-only source
  // has to replace a read-only file.
  ASSERT_TRUE(CopyOne("a.pas").copied);  // and again, over the read-only copy
  EXPECT_EQ(testing_support::ReadBytes(ReservePath("a.pas")), "fixed");
}

// The lambdas in the table capture nothing, which lets them convert to plain function pointers;
// they reach the folders through the test passed to them.
struct Failure {
  const char* what;
  const char* name;
  void (*arrange)(const CopyContract& test);
  Operation operation;
  // Tells whether the error must name the source's path or the copy's path.
  bool sourceSide;
  void (*check)(const CopyContract& test);
};

// Each failure leaves the old copy as it was and no temporary file.
TEST_F(CopyContract, AFailedCopyKeepsTheOldOne) {
  using testing_support::ReadBytes;
  using testing_support::WriteBytes;
  // The two cases fail at different stages. In the first no source was ever written, so reading
  // fails and the error names the source. In the second the source is readable, but a folder that
  // is not empty cannot be replaced by a file, so the failure comes when the copy is put in place
  // and names the reserve path.
  const Failure failures[] = {
      {"the source is gone", "gone.pas",
       [](const CopyContract& test) { WriteBytes(test.ReservePath("gone.pas"), "old"); },
       Operation::ReadSource, true,
       [](const CopyContract& test) { EXPECT_EQ(ReadBytes(test.ReservePath("gone.pas")), "old"); }},
      {"a folder holding a file stands in the copy's place", "a.pas",
       [](const CopyContract& test) {
         WriteBytes(test.SourcePath("a.pas"), "new");
         testing_support::MakeFolder(test.ReservePath("a.pas"));
         WriteBytes(test.ReservePath("a.pas/inside"), "kept");
       },
       Operation::InstallCopy, false,
       [](const CopyContract& test) {
         EXPECT_EQ(ReadBytes(test.ReservePath("a.pas/inside")), "kept");
       }},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    failure.arrange(*this);
    // Taken after arrange and compared with the names after the copy. A fixed list would not do,
    // as the cases share the folders: "gone.pas" from the first case is still there in the second.
    const std::vector<std::string> before = ReserveNames();
    const CopyResult result = CopyOne(failure.name);
    EXPECT_FALSE(result.copied);
    // A failure is not a skip; SkipsAFolder below shows the other outcome, where skipped is set
    // and the failure gives the reason.
    EXPECT_FALSE(result.skipped);
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->Op(), failure.operation);
    EXPECT_EQ(result.failure->Path(),
              failure.sourceSide ? SourcePath(failure.name) : ReservePath(failure.name));
    EXPECT_EQ(ReserveNames(), before);
    failure.check(*this);
  }
}

TEST_F(CopyContract, SkipsAFolder) {
  // The folder's name ends like a wanted file's, so only its kind can be what rules it out.
  testing_support::MakeFolder(SourcePath("dir.pas"));
  const CopyResult result = CopyOne("dir.pas");
  EXPECT_FALSE(result.copied);
  EXPECT_TRUE(result.skipped);
  ASSERT_TRUE(result.failure.has_value());
  EXPECT_STREQ(result.failure->what(), "not a regular file");
  EXPECT_TRUE(ReserveNames().empty());
}

TEST_F(CopyContract, LeavesAFileAloneThatIsItsOwnCopy) {
  testing_support::WriteBytes(SourcePath("a.pas"), "mine");
  const Folder source = Folder::Open(root / "source");
  std::vector<CopyResult> results;
  // The same folder serves as source and reserve, so the file would replace itself. The callback
  // may use result without a null check because this test passes no entry with Skip.
  Copier copies(source, [&](std::size_t, const CopyResult* result) { results.push_back(*result); });
  copies.Copy(0, source, "a.pas");
  EXPECT_FALSE(copies.Finish().has_value());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].copied);
  ASSERT_TRUE(results[0].failure.has_value());
  EXPECT_STREQ(results[0].failure->what(), "source and destination are the same file");
  EXPECT_EQ(testing_support::ReadBytes(SourcePath("a.pas")), "mine");
  EXPECT_EQ(testing_support::NamesIn(root / "source"), std::vector<std::string>{"a.pas"});
}

// Passed entries and copies, failed or not, are reported in the order given.
TEST_F(CopyContract, TellsEveryEntryInItsTurn) {
  testing_support::WriteBytes(SourcePath("a.pas"), "a");
  testing_support::WriteBytes(SourcePath("c.pas"), "c");
  const Folder source = Folder::Open(root / "source");
  const Folder reserve = Folder::Open(root / "reserve");
  std::vector<std::size_t> reported;
  std::vector<bool> copied;
  Copier copies(reserve, [&](std::size_t entry, const CopyResult* result) {
    reported.push_back(entry);
    // A passed entry, which has no result, and a failed copy both become false; the entry numbers
    // tell them apart.
    copied.push_back(result != nullptr && result->copied);
  });
  copies.Copy(0, source, "a.pas");
  copies.Skip(1);
  // The failure stands between two good copies: entry 3 must still be copied, and must be reported
  // after entry 2.
  copies.Copy(2, source, "missing.pas");
  copies.Copy(3, source, "c.pas");
  EXPECT_FALSE(copies.Finish().has_value());
  EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(copied, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(ReserveNames(), (std::vector<std::string>{"a.pas", "c.pas"}));
}

}  // namespace
