/*
 * Fetches a timestamp from the X server by a blocking round trip.
 */
#include "shell/gtk/x11_time.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace velmoria::shell::gtk {

guint32 x11_server_time(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  // GDK built with X11 may be running on another backend.
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
  (void)window;
  return GDK_CURRENT_TIME;
}

}  // namespace velmoria::shell::gtk
