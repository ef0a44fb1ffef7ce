// The machine's volumes as Qt finds them mounted (Linux), and no current folder kept per volume.
#include "platform/Volumes.h"

#include <QFile>
#include <QStorageInfo>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace {

// File systems that hold nothing a user opens as a drive: the kernel's own views, memory-backed
// scratch space, and the read-only layers of packaged applications and containers.
constexpr std::string_view kPseudoFileSystems[] = {
    "autofs",          "binfmt_misc", "bpf",         "cgroup",    "cgroup2",
    "configfs",        "debugfs",     "devpts",      "devtmpfs",  "efivarfs",
    "fuse.gvfsd-fuse", "fuse.lxcfs",  "fuse.portal", "fusectl",   "hugetlbfs",
    "mqueue",          "nsfs",        "overlay",     "proc",      "pstore",
    "ramfs",           "rpc_pipefs",  "securityfs",  "selinuxfs", "squashfs",
    "sysfs",           "tmpfs",       "tracefs"};

constexpr std::string_view kNetworkFileSystems[] = {
    "9p",        "afs",   "ceph", "cifs", "davfs", "fuse.rclone", "fuse.sshfs",
    "glusterfs", "ncpfs", "nfs",  "nfs4", "smb3",  "smbfs"};

constexpr std::string_view kOpticalFileSystems[] = {"iso9660", "udf"};

template <std::size_t N>
bool Contains(const std::string_view (&names)[N], std::string_view name) {
  return std::ranges::find(names, name) != std::end(names);
}

bool IsUnder(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
         path[folder.size()] == '/';
}

// The kernel's own trees, where the mounts are views of the system rather than storage.
bool IsSystemPath(std::string_view root) {
  for (std::string_view folder : {"/proc", "/sys", "/dev", "/run"}) {
    if (root == folder || IsUnder(root, folder))
      return !IsUnder(root, "/run/media");
  }
  return false;
}

// The kernel's removable flag of the disk behind a device such as /dev/sdb1.
bool IsRemovableDevice(const std::string& device) {
  if (!device.starts_with("/dev/"))
    return false;
  std::error_code error;
  const std::filesystem::path block =
      std::filesystem::canonical("/sys/class/block/" + device.substr(5), error);
  if (error)
    return false;
  for (const auto& flag : {block / "removable", block.parent_path() / "removable"}) {
    std::ifstream in(flag);
    char value = '0';
    if (in >> value)
      return value == '1';
  }
  return false;
}

TVolumeKind KindOf(const std::string& root, const std::string& type, const std::string& device) {
  if (Contains(kNetworkFileSystems, type))
    return TVolumeKind::Network;
  if (Contains(kOpticalFileSystems, type))
    return TVolumeKind::Optical;
  if (IsUnder(root, "/media") || IsUnder(root, "/run/media") || IsRemovableDevice(device))
    return TVolumeKind::Removable;
  return TVolumeKind::Fixed;
}

}  // namespace

std::vector<TVolume> TMountedVolumes::Volumes() const {
  std::vector<TVolume> volumes;
  for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
    if (!storage.isValid())
      continue;
    const std::string root = QFile::encodeName(storage.rootPath()).toStdString();
    const std::string type = storage.fileSystemType().toStdString();
    const bool isRoot = root == "/";
    if (!isRoot && (Contains(kPseudoFileSystems, type) || IsSystemPath(root)))
      continue;
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
      continue;  // a single file mounted over another, as containers do
    const bool seen = std::any_of(volumes.begin(), volumes.end(),
                                  [&](const TVolume& volume) { return volume.root == root; });
    if (seen)
      continue;
    volumes.push_back(
        {root, KindOf(root, type, storage.device().toStdString()), storage.name().toStdString()});
  }
  std::sort(volumes.begin(), volumes.end(), [](const TVolume& a, const TVolume& b) {
    return (a.root == "/") != (b.root == "/") ? a.root == "/" : a.root < b.root;
  });
  return volumes;
}

std::string KeptCurrentFolder(const TVolume& /*volume*/) {
  return {};
}

void KeepCurrentFolder(const TVolume& /*volume*/, const std::string& /*folder*/) {}
