// The main window: where the service opens, the window itself on the splash
// page, and its frame policy (the decorations script).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "url/url.h"

namespace velmoria::app {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "Velmoria";
// Window and web view background; the splash page's dark canvas colour.
inline constexpr shell::Rgba MAIN_WINDOW_BACKGROUND{15, 14, 23, 255};

// The main frame's script that asks for the native frame to be off on pages
// whose root element carries "data-desktop" and on on other pages; built-in
// pages (asset host) are left alone. Text of decorations.js.
extern const std::string_view DECORATIONS_SCRIPT;

// The first of the current links that maps (map_deep_link) to an in-app URL,
// else `home` (also when the component answered an error or no list).
[[nodiscard]] url::Url choose_start_url(
    const url::Url& home, const shell::Result<std::optional<std::vector<url::Url>>>& current_links);

// The main window's attributes and handlers.
[[nodiscard]] shell::WindowAttributes main_window_attributes(shell::Application& app);

// The setup routine: start URL, main window on the splash page, engine
// configuration with the start URL, deep-link listener. Fails with the first
// failing shell operation.
[[nodiscard]] shell::Status setup_main_window(shell::Application& app);

}  // namespace velmoria::app
