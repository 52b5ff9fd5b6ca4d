// Where the state file lives: the user's per-user application folder, then a
// folder named after the application.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmoria::app {

// The platform's base folder for per-user application state, or
// std::nullopt when none can be found. Linux: the user configuration folder
// as GLib finds it. Windows: the roaming application-data folder (supplied
// by the Windows layer).
[[nodiscard]] std::optional<std::filesystem::path> user_state_folder();

// The Linux rule on its own, for given inputs: XDG_CONFIG_HOME when set and
// absolute, else HOME + "/.config" when HOME is set and not empty, else the
// home folder of the user's passwd entry + "/.config".
[[nodiscard]] std::optional<std::filesystem::path> user_config_folder_from(
    const std::optional<std::string>& xdg_config_home, const std::optional<std::string>& home,
    const std::optional<std::string>& passwd_home);

// The folder that holds the state file: user_state_folder() / APP_IDENTIFIER.
[[nodiscard]] std::optional<std::filesystem::path> window_state_folder();

}  // namespace velmoria::app
