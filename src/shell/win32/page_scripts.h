// The shell's page scripts on WebView2, with their placeholders filled in:
// the bridge's page global, the link-click and drag-region scripts (the same
// files as the other engines'), and this engine's relay of bridge calls.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::shell::win32 {

extern const std::string_view BRIDGE_PAGE_JS;
extern const std::string_view BRIDGE_RELAY_JS;
extern const std::string_view OPENER_LINKS_JS;
extern const std::string_view DRAG_REGIONS_JS;

// `text` as a JavaScript string literal (JSON string syntax, with "<", ">"
// and the line separators escaped too).
[[nodiscard]] std::string js_string_literal(std::string_view text);

[[nodiscard]] std::string bridge_page_script(std::string_view global_name, std::string_view label);
[[nodiscard]] std::string opener_links_script(std::string_view global_name);
[[nodiscard]] std::string drag_regions_script(std::string_view global_name, std::string_view label);
[[nodiscard]] std::string bridge_relay_script();

// `script` so that it runs in the top frame only (the engine runs every
// document-created script in every frame).
[[nodiscard]] std::string main_frame_only(std::string_view script);

}  // namespace velmoria::shell::win32
