#pragma once

#include <memory>
#include <string>
#include <vector>

// The kind of a volume, shown by the drive selector's picture.
enum class TVolumeKind { Fixed, Removable, Network, Optical, Ram };

// A volume the user can open folders on: the drive of the drive selector.
struct TVolume {
  std::string root;  // absolute folder path, no trailing separator but at a root ("/", C:\)
  TVolumeKind kind = TVolumeKind::Fixed;
  std::string label;  // the volume's own name, empty when it has none
};

// Where the drive selector and the folder list learn the machine's volumes. The program uses
// the machine's mounted file systems; tests put folders of their own in its place.
class TVolumeSource {
 public:
  virtual ~TVolumeSource() = default;
  // The volumes, in the order the drive selector lists them.
  virtual std::vector<TVolume> Volumes() const = 0;
};

// The machine's mounted file systems that hold folders a user opens: "/" first, then the
// others by root path. Pseudo file systems, container layers and mounted single files are left
// out.
class TMountedVolumes : public TVolumeSource {
 public:
  std::vector<TVolume> Volumes() const override;
};

// A fixed list of volumes; each root is a folder that stands for a mount root.
class TListedVolumes : public TVolumeSource {
 public:
  explicit TListedVolumes(std::vector<TVolume> volumes) : volumes_(std::move(volumes)) {}
  std::vector<TVolume> Volumes() const override { return volumes_; }

 private:
  std::vector<TVolume> volumes_;
};

// The folder the system keeps as the process's current folder on volume: on Windows, for a
// drive letter, the drive's current folder; empty where the system keeps none.
std::string KeptCurrentFolder(const TVolume& volume);
// Makes folder, which lies on volume, the current folder that the system keeps for it, where it
// keeps one; the process's own current folder stays where it is.
void KeepCurrentFolder(const TVolume& volume, const std::string& folder);

// The index of the volume that holds folder (an absolute folder path in the form above): the
// one whose root is the longest leading part of it, ending at a separator. -1 when none does.
int VolumeIndexOf(const std::vector<TVolume>& volumes, const std::string& folder);
