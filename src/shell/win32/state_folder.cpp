/*
 * Asks the Windows shell for the user's known folders and builds the program's own paths on top.
 * Every lookup goes through one helper that turns a failed or empty answer into nullopt, and the
 * functions that append a name pass that nullopt on. The paths are only composed here, so an
 * appended folder need not exist.
 */
#include "shell/win32/state_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace velmoria::shell::win32 {

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(hr) && path != nullptr && path[0] != L'\0') folder.emplace(std::wstring(path));
  // Runs on failure too; freeing null does nothing.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<std::filesystem::path> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> downloads_folder() { return known_folder(FOLDERID_Downloads); }

std::optional<std::filesystem::path> engine_data_folder(std::string_view identifier) {
  auto base = local_app_data_folder();
  if (!base) return std::nullopt;
  // The char8_t string makes the path read the bytes as UTF-8, not in the system's code page.
  const std::u8string name(identifier.begin(), identifier.end());
  return *base / std::filesystem::path(name) / "EBWebView";
}

std::optional<std::filesystem::path> user_configuration_folder(std::string_view identifier) {
  auto base = roaming_app_data_folder();
  if (!base) return std::nullopt;
  const std::u8string name(identifier.begin(), identifier.end());
  return *base / std::filesystem::path(name);
}

}  // namespace velmoria::shell::win32
