// The X server's current time for a window, kept apart because the X11
// headers define names (Status, None, ...) that clash with ours.
#pragma once

#include <gdk/gdk.h>

namespace velmoria::shell::gtk {

// The server time on X11; GDK_CURRENT_TIME elsewhere or without a window.
[[nodiscard]] guint32 x11_server_time(GdkWindow* window);

}  // namespace velmoria::shell::gtk
