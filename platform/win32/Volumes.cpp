// The machine's drives, by their letters, and the current folder the system keeps for each.
#include "platform/Volumes.h"

#include <windows.h>

#include "platform/Files.h"
#include "platform/win32/WideText.h"

namespace {

// The drive letter of a root such as "C:\", upper case; 0 for a root that is no drive's.
wchar_t DriveLetter(const std::string& root) {
  if (root.size() != 3 || root[1] != ':' || root[2] != '\\')
    return 0;
  const char letter = static_cast<char>(root[0] & ~0x20);
  return letter >= 'A' && letter <= 'Z' ? static_cast<wchar_t>(letter) : 0;
}

bool KindOf(UINT type, TVolumeKind& kind) {
  switch (type) {
    case DRIVE_FIXED:
      kind = TVolumeKind::Fixed;
      return true;
    case DRIVE_REMOVABLE:
      kind = TVolumeKind::Removable;
      return true;
    case DRIVE_REMOTE:
      kind = TVolumeKind::Network;
      return true;
    case DRIVE_CDROM:
      kind = TVolumeKind::Optical;
      return true;
    case DRIVE_RAMDISK:
      kind = TVolumeKind::Ram;
      return true;
    default:  // no root folder, or of no known kind
      return false;
  }
}

// The volume's label, empty when it has none or cannot say: a drive with no medium in it (an
// empty card reader) is not ready, and the system is told to fail at once instead of asking
// the user to insert one.
std::string LabelOf(const std::wstring& root) {
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode);
  wchar_t label[MAX_PATH + 1] = {};
  const BOOL known = GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr,
                                           nullptr, nullptr, 0);
  SetThreadErrorMode(previousMode, nullptr);
  return known ? Utf8(label) : std::string();
}

std::wstring DriveVariable(wchar_t letter) {
  // The system keeps each drive's current folder in the process's environment, under "=C:".
  return {L'=', letter, L':'};
}

}  // namespace

std::vector<TVolume> TMountedVolumes::Volumes() const {
  std::vector<TVolume> volumes;
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if ((drives & (1u << (letter - L'A'))) == 0)
      continue;
    const std::wstring root{letter, L':', L'\\'};
    TVolume volume;
    if (!KindOf(GetDriveTypeW(root.c_str()), volume.kind))
      continue;
    volume.root = Utf8(root);
    volume.label = LabelOf(root);
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

std::string KeptCurrentFolder(const TVolume& volume) {
  const wchar_t letter = DriveLetter(volume.root);
  if (letter == 0)
    return {};
  wchar_t folder[32768];
  DWORD length = GetEnvironmentVariableW(DriveVariable(letter).c_str(), folder, 32768);
  if (length == 0 || length >= 32768) {
    // None kept: the system's answer for the drive alone, which is the process's current
    // folder on its own drive and the root on any other.
    const wchar_t drive[] = {letter, L':', L'\0'};
    length = GetFullPathNameW(drive, 32768, folder, nullptr);
    if (length == 0 || length >= 32768)
      return {};
  }
  return NativeFolderPath(Utf8(std::wstring(folder, length)));
}

void KeepCurrentFolder(const TVolume& volume, const std::string& folder) {
  if (const wchar_t letter = DriveLetter(volume.root))
    SetEnvironmentVariableW(DriveVariable(letter).c_str(), Wide(folder).c_str());
}
