#include "platform/windows/storage_kind.h"

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/system_calls.h"
#include "platform/windows/system_path.h"

namespace platform {

namespace {

// FileFsDeviceInformation's characteristics, from the driver kit's headers.
constexpr ULONG RemovableMedia = 0x1;  // FILE_REMOVABLE_MEDIA
constexpr ULONG RemoteDevice = 0x10;   // FILE_REMOTE_DEVICE

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
  }
  return true;
}

// The root of the volume the path is on, as GetDriveTypeW takes it: a drive's root without the
// long-path prefix, which wine does not look through to the drive's configured type.
std::wstring VolumeRoot(const std::wstring& systemPath) {
  std::wstring root(systemPath.size() + 2, L'\0');
  if (!GetVolumePathNameW(systemPath.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return {};
  }
  root.resize(root.find(L'\0'));
  const std::wstring_view longPrefix = L"\\\\?\\";
  if (StartsWithNoCase(root, longPrefix) && root.size() >= 6 && root[5] == L':') {
    root.erase(0, longPrefix.size());
  }
  return root;
}

// The kind the device that a handle reaches says, where it says one.
std::optional<StorageKind> DeviceKind(HANDLE handle) {
  FILE_FS_DEVICE_INFORMATION device{};
  IO_STATUS_BLOCK status{};
  if (Calls().queryVolumeInformation(handle, &status, &device, sizeof device,
                                     FileFsDeviceInformation) != 0) {
    return std::nullopt;
  }
  if ((device.Characteristics & RemoteDevice) != 0 ||
      device.DeviceType == FILE_DEVICE_NETWORK_FILE_SYSTEM) {
    return StorageKind::NetworkShare;
  }
  if ((device.Characteristics & RemovableMedia) != 0) return StorageKind::Removable;
  return std::nullopt;
}

}  // namespace

// A volume of unknown type takes the network's care, which is safe anywhere, only slower.
StorageKind KindOfStorage(const Folder& folder) {
  const std::wstring path = SystemPath(folder.Path());
  if (StartsWithNoCase(path, L"\\\\?\\UNC\\")) return StorageKind::NetworkShare;
  const std::optional<StorageKind> device =
      folder.IsOpen() ? DeviceKind(folder.Handle()) : std::nullopt;
  if (device == StorageKind::NetworkShare) return *device;
  const std::wstring root = VolumeRoot(path);
  switch (root.empty() ? DRIVE_UNKNOWN : GetDriveTypeW(root.c_str())) {
    case DRIVE_FIXED:
    case DRIVE_RAMDISK:
      return device.value_or(StorageKind::LocalDisk);
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
      return StorageKind::Removable;
    case DRIVE_REMOTE:
    default:
      return StorageKind::NetworkShare;
  }
}

}  // namespace platform
