/*
 * Checks how a folder is matched to a volume on a made-up list, then looks at the volumes the
 * machine really reports.
 */
#include "platform/Volumes.h"

#include <gtest/gtest.h>

namespace {

TEST(Volumes, VolumeOfAFolderIsTheLongestRootAtASeparator) {
  const std::vector<TVolume> volumes = {
      {"/", TVolumeKind::Fixed, ""},
      {"/media/usb", TVolumeKind::Removable, "STICK"},
      {"/media/usb/inner", TVolumeKind::Fixed, ""},
      {"/srv/share", TVolumeKind::Network, ""},
  };
  struct Case {
    const char* folder;
    int expected;
  };
  // "/media/usb/inner/x" lies under roots 0, 1 and 2, and the longest wins. "/media/usb2" merely
  // begins with the letters of "/media/usb", so it falls back to "/".
  const Case cases[] = {
      {"/", 0},           {"/home/user", 0},         {"/media/usb", 1}, {"/media/usb/data", 1},
      {"/media/usb2", 0}, {"/media/usb/inner/x", 2}, {"/srv/share", 3}, {"/srv/shared", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VolumeIndexOf(volumes, c.folder), c.expected) << c.folder;
  // Without "/" in the list a folder can be under no root at all, which gives -1.
  EXPECT_EQ(VolumeIndexOf({{"/tmp/C", TVolumeKind::Fixed, ""}}, "/tmp/D/x"), -1);
}

TEST(Volumes, MachineVolumesStartAtTheRootAndHoldOnlyFolders) {
  const std::vector<TVolume> volumes = TMountedVolumes().Volumes();
  // front() below needs at least one element.
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes.front().root, "/");
  for (const TVolume& volume : volumes) {
    EXPECT_FALSE(volume.root.starts_with("/proc")) << volume.root;
    EXPECT_FALSE(volume.root.starts_with("/sys")) << volume.root;
  }
}

}  // namespace
