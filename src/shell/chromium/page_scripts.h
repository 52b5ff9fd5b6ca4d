// The shell's page scripts in this engine, with their placeholders filled
// in: the bridge's page global, the link-click and drag-region scripts (the
// same files as the GTK backend's), the isolated-world relay and the
// engine adjustments of this engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmoria::shell::chromium {

// The isolated script world of the relay and the adjustments, and the
// binding that only that world has.
inline constexpr const char* BRIDGE_WORLD_NAME = "velmoria-bridge";
inline constexpr const char* BRIDGE_BINDING_NAME = "velmoriaBridge";
// The relay's function for replies, in that world.
inline constexpr const char* BRIDGE_DELIVER_NAME = "velmoriaDeliver";
// The relay's function that listens again after a document was opened in
// its frame, in that world.
inline constexpr const char* BRIDGE_RESUME_NAME = "velmoriaResume";
// The function that tells a frame's window.open that the request it waits
// for was refused, in the page's world.
inline constexpr const char* OPEN_REFUSED_NAME = "velmoriaOpenRefused";
// The relay's function for the shell's word on a page's notification.
inline constexpr const char* NOTIFICATION_DELIVER_NAME = "velmoriaNotify";
// The relay's function that hands the shell an editing command chosen from
// its context menu, in that world.
inline constexpr const char* EDIT_COMMAND_NAME = "velmoriaEdit";
// The relay's function that tells the shell the top frame's device pixel
// ratio (page_adjustments.js), in that world.
inline constexpr const char* PAGE_SCALE_NAME = "velmoriaScale";

// `text` as a JavaScript string literal.
[[nodiscard]] std::string js_string_literal(std::string_view text);

[[nodiscard]] std::string bridge_page_script(std::string_view global_name, std::string_view label);
[[nodiscard]] std::string opener_links_script(std::string_view global_name);
[[nodiscard]] std::string drag_regions_script(std::string_view global_name, std::string_view label);
[[nodiscard]] std::string bridge_relay_script();
// window.open that answers null when the shell refused the request.
[[nodiscard]] std::string window_open_script();
// print() that asks the shell, which decides by the window's dialog rule.
[[nodiscard]] std::string print_gate_script();
// The page's Notification, handed to the shell (the page's own world).
[[nodiscard]] std::string page_notifications_script();
// The native powers refused in a realm (a frame's page world, a worker)
// whose origin is none of `granted_origins` ("https://host").
[[nodiscard]] std::string realm_locks_script(const std::vector<std::string>& granted_origins);
// A refused window's locks: nothing of it shows or asks (the page's world).
[[nodiscard]] std::string refused_window_script();

// Which targets get the engine's context menu.
struct MenuRule {
  bool plain = true, editable = true, selection = true, both = true;
};
// The adjustments script: `menu` absent leaves the menu to the engine.
[[nodiscard]] std::string page_adjustments_script(const MenuRule* menu, bool browser_keys);

// A script that runs `source` in the top frame only.
[[nodiscard]] std::string top_frame_only(std::string_view source);

}  // namespace velmoria::shell::chromium
