// The per-user folders of the program on Windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmoria::shell::win32 {

// The user's roaming application-data folder (FOLDERID_RoamingAppData), or
// nullopt when the system gives none.
[[nodiscard]] std::optional<std::filesystem::path> roaming_app_data_folder();

// The per-user configuration folder: the roaming application-data folder,
// then a folder named `identifier`.
[[nodiscard]] std::optional<std::filesystem::path> user_configuration_folder(std::string_view identifier);

// The user's local (not roaming) application-data folder
// (FOLDERID_LocalAppData), or nullopt when the system gives none.
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder();

// Where the engine keeps its browsing data (caches, cookies, storage): the
// local application-data folder, then `identifier`, then "EBWebView". Local,
// so that engine caches never roam with the user's profile.
[[nodiscard]] std::optional<std::filesystem::path> engine_data_folder(std::string_view identifier);

// The user's download folder (FOLDERID_Downloads), or nullopt.
[[nodiscard]] std::optional<std::filesystem::path> downloads_folder();

}  // namespace velmoria::shell::win32
