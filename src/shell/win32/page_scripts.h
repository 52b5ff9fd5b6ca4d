// This engine's relay of bridge calls and the wrapping of a script for the
// top frame; the page scripts every engine runs alike are the portable ones
// (shell/page_scripts.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/page_scripts.h"

namespace velmoria::shell::win32 {

extern const std::string_view BRIDGE_RELAY_JS;
extern const std::string_view FRAME_LOCKS_JS;

[[nodiscard]] std::string bridge_relay_script();
// Keyboard lock, pointer lock and print() refused in every frame whose own
// origin is none of `granted_origins` (frame_locks.js).
[[nodiscard]] std::string frame_locks_script(const std::vector<std::string>& granted_origins);

// `script` so that it runs in the top frame only (the engine runs every
// document-created script in every frame).
[[nodiscard]] std::string main_frame_only(std::string_view script);

}  // namespace velmoria::shell::win32
