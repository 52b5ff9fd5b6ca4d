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

// The host under which the shell serves the built-in pages.
inline constexpr std::string_view ASSET_HOST = "velmoria.localhost";

// The shell's own URL scheme. WebKitGTK cannot serve http:// itself, so the
// built-in pages live at SHELL_SCHEME "://" ASSET_HOST "/index.html".
inline constexpr std::string_view SHELL_SCHEME = "velmoria-app";

// The scheme of the built-in pages' addresses. On Windows the shell answers
// every request to http:// + ASSET_HOST itself (the engine's resource
// requests), so the pages live at "http://velmoria.localhost/"; elsewhere on
// the shell's own scheme.
#if defined(_WIN32)
inline constexpr std::string_view ASSET_SCHEME = "http";
#else
inline constexpr std::string_view ASSET_SCHEME = SHELL_SCHEME;
#endif

// Whether the window shell itself answers http:// + the asset host. The
// built-in pages are always served on the shell's own scheme; a shell that
// answers the asset host's http origin (on Windows, where the shell answers
// each of the engine's requests to it) makes that origin the client's own,
// on the default port only: http://velmoria.localhost:<port> is whatever
// local server listens there. GTK cannot
// serve http, and GLib resolves every *.localhost name to loopback, so on
// Linux that origin is whatever local server listens there.
#if defined(_WIN32)
inline constexpr bool SHELL_SERVES_ASSET_HOST_OVER_HTTP = true;
#else
inline constexpr bool SHELL_SERVES_ASSET_HOST_OVER_HTTP = false;
#endif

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

  // The origins the shell serves the built-in pages on, besides its own
  // scheme (see SHELL_SERVES_ASSET_HOST_OVER_HTTP); trusted_origins.h reads it.
  bool asset_host_over_http = SHELL_SERVES_ASSET_HOST_OVER_HTTP;
  // Where the shell serves the built-in pages: asset_scheme "://" asset_host.
  std::string_view asset_scheme = ASSET_SCHEME;
  std::string_view asset_host = ASSET_HOST;

  // Deep-link component: the custom URL schemes it handles on desktop.
  std::array<std::string_view, 1> deep_link_schemes{DEEP_LINK_SCHEME};
};

// Builds the record. Constant data: it cannot fail.
[[nodiscard]] AppConfiguration make_app_configuration() noexcept;

}  // namespace velmoria::app
