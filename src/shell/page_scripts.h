// The shell's page scripts that every engine runs alike, embedded from the
// .js files beside this header, with their placeholders filled in: the
// bridge's page global, the link-click script and the drag-region script.
// Each backend adds its own relay of bridge calls.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::shell {

extern const std::string_view BRIDGE_PAGE_JS;
extern const std::string_view OPENER_LINKS_JS;
extern const std::string_view DRAG_REGIONS_JS;

// `text` as a JavaScript string literal (JSON string syntax, with "<", ">"
// and the line separators escaped too).
[[nodiscard]] std::string js_string_literal(std::string_view text);

// The page global script for a window, the link-click script and the
// drag-region script, with the global's name and the window's label filled in.
[[nodiscard]] std::string bridge_page_script(std::string_view global_name, std::string_view label);
[[nodiscard]] std::string opener_links_script(std::string_view global_name);
[[nodiscard]] std::string drag_regions_script(std::string_view global_name, std::string_view label);

}  // namespace velmoria::shell
