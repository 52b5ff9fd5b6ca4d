#include "shell/win32/state_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace velmoria::shell::win32 {

std::optional<std::filesystem::path> roaming_app_data_folder() {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(hr) && path != nullptr && path[0] != L'\0') folder.emplace(std::wstring(path));
  CoTaskMemFree(path);
  return folder;
}

std::optional<std::filesystem::path> user_configuration_folder(std::string_view identifier) {
  auto base = roaming_app_data_folder();
  if (!base) return std::nullopt;
  const std::u8string name(identifier.begin(), identifier.end());
  return *base / std::filesystem::path(name);
}

}  // namespace velmoria::shell::win32
