// The few helpers that more than one of the window's files needs (the
// window's code is split by concern over shell_window*.cpp).
#pragma once

#include <string>
#include <string_view>

#include "shell/result.h"

namespace velmoria::shell::chromium::detail {

inline Error gone() { return Error{"the window has been closed"}; }

// The schemes the engine shows in a frame itself; any other is a link for
// the desktop, which the engine never launches (see engine_path/).
inline bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob" || scheme == "about";
}

// The Permissions-Policy value that gives each of the powerful features
// `allowlist`: "camera=<allowlist>, microphone=<allowlist>, ..."
std::string features_policy(const std::string& allowlist);

}  // namespace velmoria::shell::chromium::detail
