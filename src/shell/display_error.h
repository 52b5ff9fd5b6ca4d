// The reason given when the window shell cannot open a display: it names
// the display it tried, from the variable that chose it (a Wayland
// compositor through WAYLAND_DISPLAY, an X server through DISPLAY), as GDK
// picks them (GDK_BACKEND, else Wayland first and X11 after it). Both Linux
// backends give it (the toolkit's, and the browser's display).
#pragma once

#include <string>

namespace velmoria::shell {

struct DisplayEnvironment {
  const char* wayland_display = nullptr;  // WAYLAND_DISPLAY
  const char* x11_display = nullptr;      // DISPLAY
  const char* backend = nullptr;          // GDK_BACKEND
};

[[nodiscard]] DisplayEnvironment display_environment();
[[nodiscard]] std::string display_failure_message(const DisplayEnvironment& environment);

}  // namespace velmoria::shell
