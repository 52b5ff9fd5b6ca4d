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

}  // namespace velmoria::shell::win32
