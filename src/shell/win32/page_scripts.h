// This engine's relay of bridge calls and the wrapping of a script for the
// top frame; the page scripts every engine runs alike are the portable ones
// (shell/page_scripts.h).
#pragma once

#include <string>
#include <string_view>

#include "shell/page_scripts.h"

namespace velmoria::shell::win32 {

extern const std::string_view BRIDGE_RELAY_JS;

[[nodiscard]] std::string bridge_relay_script();

// `script` so that it runs in the top frame only (the engine runs every
// document-created script in every frame).
[[nodiscard]] std::string main_frame_only(std::string_view script);

}  // namespace velmoria::shell::win32
