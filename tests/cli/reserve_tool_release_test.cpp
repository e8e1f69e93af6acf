// zarvok-reserve where the old copies that new ones replace cannot be released: an ext4 image
// mounted to discard freed blocks, where the run holds each old copy open across the rename
// and closes it after, and the fault shim fails those closes.

#include <gtest/gtest.h>
#include <unistd.h>

#include "fault_rerun.h"
#include "image_mount.h"
#include "reserve_process.h"

namespace {

using reserve_tool_testing::Finished;
using reserve_tool_testing::RunReserve;
using reserve_tool_testing::Start;
using testing_support::FaultEnvironment;
using testing_support::ImageFolders;
using testing_support::ImageMount;
using testing_support::LoopScratch;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The copy is installed and kept: the run says what it could not do, gives 1, not 2 (nothing
// copied), and keeps the record, so that the next run copies nothing again.
TEST(ReserveToolRelease, AnOldCopyNotReleasedIsToldAndTheNewOneKept) {
  const char* scratch = LoopScratch();
  if (scratch == nullptr) return;
  const ImageFolders folders(scratch);
  const ImageMount mounted(folders, "discard");
  WriteFile(folders.source + "/a.pas", "new bytes");
  WriteFile(folders.reserve + "/a.pas", "previous copy");
  ASSERT_EQ(RunProgram({"sync"}), 0);
  // Past the time in which a change could hide from the source's change time.
  usleep(2'100'000);
  const TempFolder output;

  const Finished faulty = RunReserve({folders.source, folders.reserve, "pas"}, output,
                                     Start{FaultEnvironment("close-unnamed", folders.reserve), ""});

  EXPECT_EQ(faulty.status, 1);
  EXPECT_EQ(faulty.err, "zarvok-reserve: cannot release the old copy replaced by " +
                            folders.reserve + "/a.pas: Input/output error\n");
  EXPECT_EQ(ReadFile(folders.reserve + "/a.pas"), "new bytes");

  const Finished next = RunReserve({"--verbose", folders.source, folders.reserve, "pas"}, output);

  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out, "unchanged\t" + folders.source + "/a.pas\n");
}

}  // namespace
