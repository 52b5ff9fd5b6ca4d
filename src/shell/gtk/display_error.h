// The reason given when the toolkit cannot open a display: it names the
// display the toolkit tried, from the variable that chose it (a Wayland
// compositor through WAYLAND_DISPLAY, an X server through DISPLAY), as GDK
// picks them (GDK_BACKEND, else Wayland first and X11 after it).
#pragma once

#include <string>

namespace velmoria::shell::gtk {

struct DisplayEnvironment {
  const char* wayland_display = nullptr;  // WAYLAND_DISPLAY
  const char* x11_display = nullptr;      // DISPLAY
  const char* backend = nullptr;          // GDK_BACKEND
};

[[nodiscard]] DisplayEnvironment display_environment();
[[nodiscard]] std::string display_failure_message(const DisplayEnvironment& environment);

}  // namespace velmoria::shell::gtk
