#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "copy_fixture.h"
#include "temp_folder.h"

namespace {

using copy_testing::CopyTest;
using copy_testing::EntriesOf;
using copy_testing::Message;
using copy_testing::Names;
using copy_testing::PrintTo;
using reserving::CopyResult;
using testing_support::ReadFile;
using testing_support::WriteFile;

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
  ASSERT_EQ(chmod(Outside("secret").c_str(), 0600), 0);
  ASSERT_EQ(chown(Outside("secret").c_str(), GetParam().target, Nobody), 0);
  ASSERT_EQ(symlink(Outside("secret").c_str(), Source("a.pas").c_str()), 0);
  ASSERT_EQ(lchown(Source("a.pas").c_str(), GetParam().link, Nobody), 0);

  const CopyResult result = Copy("a.pas");

  EXPECT_EQ(result.copied, GetParam().followed) << Message(result.failure);
  if (GetParam().followed) {
    EXPECT_EQ(ReadFile(Reserve("a.pas")), "secret bytes");
  } else {
    EXPECT_EQ(Message(result.failure), "link and the file it names have different owners");
    EXPECT_EQ(EntriesOf(reserveFolder_), Names{});
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, RootFollowingLinkTest,
                         testing::Values(LinkOwnerCase{"UsersLinkToRootsFile", Nobody, 0, false},
                                         LinkOwnerCase{"RootsLinkToUsersFile", 0, Nobody, false},
                                         LinkOwnerCase{"UsersLinkToUsersFile", Nobody, Nobody,
                                                       true},
                                         LinkOwnerCase{"RootsLinkToRootsFile", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
