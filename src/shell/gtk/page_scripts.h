// This engine's relay of bridge calls, embedded from the .js file beside
// this header, and the names it uses; the page scripts every engine runs
// alike are the portable ones (shell/page_scripts.h).
#pragma once

#include <string_view>

#include "shell/page_scripts.h"

namespace velmoria::shell::gtk {

extern const std::string_view BRIDGE_RELAY_JS;

// The name of the isolated script world of the relay, and of the message
// handler that only that world sees.
inline constexpr const char* BRIDGE_WORLD_NAME = "velmoria-bridge";
inline constexpr const char* BRIDGE_HANDLER_NAME = "velmoriaBridge";

}  // namespace velmoria::shell::gtk
