/*
 * Builds script texts from the embedded sources: a plain copy, a copy with the granted origins
 * filled in, and a wrapper for the top frame.
 */
#include "shell/win32/page_scripts.h"

#include <nlohmann/json.hpp>

namespace velmoria::shell::win32 {

std::string bridge_relay_script() { return std::string(BRIDGE_RELAY_JS); }

std::string frame_locks_script(const std::vector<std::string>& granted_origins) {
  constexpr std::string_view placeholder = "__VELMORIA_GRANTED_ORIGINS__";
  std::string script(FRAME_LOCKS_JS);
  const std::size_t at = script.find(placeholder);
  if (at != std::string::npos) {
    // Invalid UTF-8 is replaced, not thrown on; an empty list becomes [].
    script.replace(at, placeholder.size(),
                   nlohmann::json(granted_origins).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
  }
  return script;
}

std::string main_frame_only(std::string_view script) {
  std::string wrapped = "if (window === window.top) {\n";
  // The line break before the brace ends a trailing // comment.
  wrapped += script;
  wrapped += "\n}\n";
  return wrapped;
}

}  // namespace velmoria::shell::win32
