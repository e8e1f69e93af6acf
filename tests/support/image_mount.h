#pragma once

// A reserve folder on an ext4 image, loop-mounted with the options a test asks for (discard,
// say), in a private mount namespace.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "private_mounts.h"
#include "rerun.h"
#include "temp_folder.h"

namespace testing_support {

// Folders in a private scratch folder: the source on the scratch's own filesystem, the reserve
// on an ext4 image mounted there, the image on a tmpfs of its own.
struct ImageFolders {
  explicit ImageFolders(const std::string& scratch)
      : backing(scratch + "/backing"),
        mounted(scratch + "/mounted"),
        source(scratch + "/source"),
        reserve(mounted + "/reserve") {}
  std::string backing;
  std::string mounted;
  std::string source;
  std::string reserve;
};

// Mounts the image with options (as mount -o takes them, besides loop) for as long as it lives.
class ImageMount {
 public:
  ImageMount(const ImageFolders& folders, const std::string& options)
      : backing_(folders.backing), mounted_(folders.mounted) {
    MakeFolder(folders.backing);
    MakeFolder(folders.mounted);
    MakeFolder(folders.source);
    EXPECT_EQ(mount("tmpfs", folders.backing.c_str(), "tmpfs", 0, "size=80m"), 0)
        << std::strerror(errno);
    const std::string image = folders.backing + "/reserve.img";
    WriteFile(image, "");
    EXPECT_EQ(truncate(image.c_str(), off_t{64} << 20), 0);
    EXPECT_EQ(RunProgram({MakeExt4Program(), "-q", "-F", "-E",
                          "nodiscard,lazy_itable_init=1,lazy_journal_init=1", image}),
              0);
    EXPECT_EQ(RunProgram({"mount", "-o", "loop," + options, image, folders.mounted}), 0);
    MakeFolder(folders.reserve);
  }

 private:
  MountGuard backing_;
  MountGuard mounted_;
};

// The private scratch folder, or nullptr where the test is to end (the re-run is over, or the
// machine cannot run it).
inline const char* LoopScratch() {
  if (geteuid() != 0) {
    GTEST_MESSAGE_("loop devices need root", ::testing::TestPartResult::kSkip);
    return nullptr;
  }
  if (MakeExt4Program().empty()) {
    GTEST_MESSAGE_("mkfs.ext4 is missing", ::testing::TestPartResult::kSkip);
    return nullptr;
  }
  return ScratchInPrivateMounts();
}

}  // namespace testing_support
