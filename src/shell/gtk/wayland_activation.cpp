/*
 * Hands a launcher's token to GDK's Wayland display; builds without that backend just return
 * false.
 */
#include "shell/gtk/wayland_activation.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace velmoria::shell::gtk {

bool use_activation_token_for_next_present(GtkWindow* window, const std::string& token) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  // A build with Wayland support can still run on X11, so the display's type is checked at run
  // time.
  if (token.empty() || !display || !GDK_IS_WAYLAND_DISPLAY(display)) return false;
  gdk_wayland_display_set_startup_notification_id(display, token.c_str());
  return true;
#else
  (void)window;
  (void)token;
  return false;
#endif
}

}  // namespace velmoria::shell::gtk
