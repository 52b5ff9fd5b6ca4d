// The client's configuration: fixed when the program is built, read-only
// while it runs. Nothing here is read from files, the environment or the
// command line.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velmoria::app {

inline constexpr std::string_view PRODUCT_NAME = "Velmoria";
inline constexpr std::string_view APP_VERSION = "1.1.0";
inline constexpr std::string_view APP_IDENTIFIER = "com.velmoria.desktop";
inline constexpr std::string_view DEEP_LINK_SCHEME = "velmoria";
inline constexpr std::string_view PACKAGE_NAME = "velmoria";
inline constexpr std::string_view PACKAGE_DESCRIPTION =
    "Desktop client for Velmoria video meetings";
inline constexpr std::string_view PACKAGE_AUTHORS = "Velmoria Labs";

// The configuration record the assembly hands to the window shell.
struct AppConfiguration {
  std::string_view product_name = PRODUCT_NAME;
  std::string_view version = APP_VERSION;
  std::string_view identifier = APP_IDENTIFIER;
  std::string_view package_name = PACKAGE_NAME;
  std::string_view package_description = PACKAGE_DESCRIPTION;
  std::string_view package_authors = PACKAGE_AUTHORS;

  // Windows the shell opens by itself: none. The setup routine creates the
  // main window; pop-ups come from new-window requests.
  std::uint32_t windows_opened_by_shell = 0;

  // Page content security.
  bool bridge_global_in_pages = true;  // every page gets the bridge global
  bool content_security_policy = false;  // built-in pages carry no CSP header
  bool freeze_prototype = false;         // Object.prototype stays unfrozen
  bool bridge_isolation = false;         // no isolating frame between page and bridge
  bool local_file_scheme = false;        // pages cannot read local files through the shell

  // The grants of script-bridge commands in force (access_control.h holds
  // their tables); no grant is defined anywhere else.
  std::array<std::string_view, 2> grants{"local-window-controls", "service-window-controls"};

  // Deep-link component: the custom URL schemes it handles on desktop.
  std::array<std::string_view, 1> deep_link_schemes{DEEP_LINK_SCHEME};
};

// Builds the record. Constant data: it cannot fail.
[[nodiscard]] AppConfiguration make_app_configuration() noexcept;

}  // namespace velmoria::app
