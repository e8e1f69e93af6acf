/*
 * Runs single copies and whole reserving passes as root through symbolic links whose owner and
 * target's owner vary, and checks which links are followed. A link to a source file must have the
 * same owner as the file; a link on the way to the reserve folder may also belong to root. Both
 * tests skip for other users, then set the owners, run the copy or pass, and look for either the
 * new bytes or the refusal's message and an empty destination.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "copy_fixture.h"
#include "core/reserving/reserving.h"
#include "temp_folder.h"

namespace {

using copy_testing::CopyTest;
using copy_testing::EntriesOf;
using copy_testing::Message;
using copy_testing::Names;
using copy_testing::PrintTo;
using reserving::CopyResult;
using testing_support::MakeFolder;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Stands for an ordinary user as owner below, and is the group in every chown, so that link and
// target differ in their owner alone.
constexpr gid_t Nobody = 65534;

struct LinkOwnerCase {
  const char* name;
  uid_t link;
  uid_t target;
  bool followed;
};

class RootFollowingLinkTest : public CopyTest, public testing::WithParamInterface<LinkOwnerCase> {};

// A user who plants a link in the source folder must not get a copy of a file they cannot read.
TEST_P(RootFollowingLinkTest, FollowsOnlyALinkOfTheTargetsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule holds for root only";
  WriteFile(Outside("secret"), "secret bytes");
  // Closes the file to other users. Root reads it whatever its mode, so a refusal below comes from
  // the owners and not from the permissions.
  ASSERT_EQ(chmod(Outside("secret").c_str(), 0600), 0);
  ASSERT_EQ(chown(Outside("secret").c_str(), GetParam().target, Nobody), 0);
  ASSERT_EQ(symlink(Outside("secret").c_str(), Source("a.pas").c_str()), 0);
  // lchown changes the link itself. chown would follow it and change the secret's owner instead,
  // and the case would no longer have the owners it names.
  ASSERT_EQ(lchown(Source("a.pas").c_str(), GetParam().link, Nobody), 0);

  const CopyResult result = Copy("a.pas");

  EXPECT_EQ(result.copied, GetParam().followed) << Message(result.failure);
  if (GetParam().followed) {
    EXPECT_EQ(ReadFile(Reserve("a.pas")), "secret bytes");
  } else {
    EXPECT_EQ(Message(result.failure), "link and the file it names have different owners");
    // A refused copy must leave nothing in the reserve folder, not even an empty file.
    EXPECT_EQ(EntriesOf(reserveFolder_), Names{});
  }
}

// Only equal owners pass: even root's own link to a user's file is refused.
INSTANTIATE_TEST_SUITE_P(Owners, RootFollowingLinkTest,
                         testing::Values(LinkOwnerCase{"UsersLinkToRootsFile", Nobody, 0, false},
                                         LinkOwnerCase{"RootsLinkToUsersFile", 0, Nobody, false},
                                         LinkOwnerCase{"UsersLinkToUsersFile", Nobody, Nobody,
                                                       true},
                                         LinkOwnerCase{"RootsLinkToRootsFile", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReserveLinkCase {
  const char* name;
  uid_t link;
  uid_t target;
  bool followed;
};

enum class LinkPlace {
  IsTheReserve,  // the reserve path names the link, whose text is absolute
  OnTheWay,  // the reserve folder, still to be made, lies below the link, whose text is relative
};

class RootReservingThroughLinkTest
    : public CopyTest,
      public testing::WithParamInterface<std::tuple<ReserveLinkCase, LinkPlace>> {};

// A user who plants a link where root's reserve folder is to be, in a folder anyone may add to,
// must not lead root's copies into a folder that user may not write.
TEST_P(RootReservingThroughLinkTest, FollowsOnlyALinkOfRootOrOfTheTargetsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule holds for root only";
  const auto& [owners, place] = GetParam();
  const std::string shared = root_ / "shared";
  const std::string target = Outside("folder");
  MakeFolder(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  MakeFolder(target);
  ASSERT_EQ(chmod(target.c_str(), 0700), 0);
  ASSERT_EQ(chown(target.c_str(), owners.target, Nobody), 0);
  const std::string link = shared + "/link";
  const bool onTheWay = place == LinkPlace::OnTheWay;
  // The relative text is resolved from shared, where the link lies, and so leads to outside/folder
  // beside it.
  ASSERT_EQ(symlink(onTheWay ? "../outside/folder" : target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), owners.link, Nobody), 0);
  WriteFile(Source("a.pas"), "new bytes");
  // reserve goes through the link, while written names the same place directly, so the check below
  // does not depend on the link. On the way, the pass has to make "made" inside the target first.
  const std::string reserve = onTheWay ? link + "/made" : link;
  const std::string written = onTheWay ? target + "/made" : target;

  reserving::Reserver reserver;
  // A refusal ends the pass with an exception, not with a result for a file. Both ways out check
  // followed, so a link wrongly followed and one wrongly refused each fail the test.
  try {
    reserver.RunPass(sourceFolder_, reserve, "pas");
    EXPECT_TRUE(owners.followed) << "the pass went through the link";
  } catch (const platform::Error& error) {
    EXPECT_FALSE(owners.followed) << error.what();
    EXPECT_EQ(error.Op(), platform::Operation::CreateFolder);
    EXPECT_EQ(error.Path(), reserve);
    EXPECT_STREQ(error.what(),
                 "a link on its path belongs to neither root nor the owner of what it leads to");
  }
  if (owners.followed) {
    EXPECT_EQ(ReadFile(written + "/a.pas"), "new bytes");
  } else {
    // Refused, the pass may have put neither a copy nor the folder "made" there.
    EXPECT_EQ(EntriesOf(target), Names{});
  }
}

// Three pairs of owners in two places make six tests. Unlike for a source file, root's link to a
// user's folder is followed.
INSTANTIATE_TEST_SUITE_P(
    Owners, RootReservingThroughLinkTest,
    testing::Combine(testing::Values(ReserveLinkCase{"UsersLinkToRootsFolder", Nobody, 0, false},
                                     ReserveLinkCase{"RootsLinkToUsersFolder", 0, Nobody, true},
                                     ReserveLinkCase{"UsersLinkToUsersFolder", Nobody, Nobody,
                                                     true}),
                     testing::Values(LinkPlace::IsTheReserve, LinkPlace::OnTheWay)),
    [](const auto& info) {
      // The suffix keeps the names of the two places apart, as GoogleTest wants each name in a
      // suite to be unique.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == LinkPlace::OnTheWay ? "WithFolderToMake" : "");
    });

}  // namespace
