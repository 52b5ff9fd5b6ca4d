/*
 * Words the message for a display that could not be opened. A display is named when its variable
 * is set and GDK_BACKEND lets GDK try that kind; with none to name, the message tells whether
 * GDK_BACKEND or the missing variables are the reason.
 */
#include "shell/display_error.h"

#include <cstdlib>
#include <string_view>

namespace velmoria::shell {

namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

// Whether GDK_BACKEND (a comma-separated list, "*" for any) lets GDK try
// `name`.
bool backend_allows(const char* backend, std::string_view name) {
  if (!set(backend)) return true;
  std::string_view list{backend};
  while (!list.empty()) {
    const auto comma = list.find(',');
    // Without a comma, find() gives npos and substr() takes the whole rest, so the last item is
    // compared before the loop breaks.
    const std::string_view item = list.substr(0, comma);
    if (item == name || item == "*") return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

DisplayEnvironment display_environment() {
  return {std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), std::getenv("GDK_BACKEND")};
}

std::string display_failure_message(const DisplayEnvironment& environment) {
  const bool wayland = backend_allows(environment.backend, "wayland") && set(environment.wayland_display);
  const bool x11 = backend_allows(environment.backend, "x11") && set(environment.x11_display);
  // A variable that is unset is null, which must not be appended to a string.
  const std::string wayland_part =
      std::string("the Wayland display ") + (wayland ? environment.wayland_display : "") + " (WAYLAND_DISPLAY)";
  const std::string x11_part = std::string("the X display ") + (x11 ? environment.x11_display : "") + " (DISPLAY)";
  if (wayland && x11) return "cannot open " + wayland_part + " or " + x11_part;
  if (wayland) return "cannot open " + wayland_part;
  if (x11) return "cannot open " + x11_part;
  // Reached, for example, with GDK_BACKEND=x11 while only WAYLAND_DISPLAY is set.
  if (set(environment.backend))
    return std::string("cannot open a display: GDK_BACKEND is ") + environment.backend +
           ", and no display of that kind is set (WAYLAND_DISPLAY, DISPLAY)";
  return "cannot open a display: neither WAYLAND_DISPLAY nor DISPLAY is set";
}

}  // namespace velmoria::shell
