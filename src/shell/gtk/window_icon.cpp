/*
 * Turns the context's icon bytes, or failing them the served mark, into a pixbuf and hands it to
 * GTK as the default for windows.
 */
#include "shell/gtk/window_icon.h"

#include "shell/gtk/compat.h"
#include "shell/gtk/gobject_ptr.h"

namespace velmoria::shell::gtk {

namespace {

constexpr int MARK_SIZE = 128;

GObjectPtr<GdkPixbuf> decode(std::string_view bytes, bool scale) {
  GObjectPtr<GdkPixbufLoader> loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  if (scale) {
    // The signal fires during the write, once the image's size is known, so it has to be connected
    // before any bytes go in.
    g_signal_connect(loader.get(), "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, gint, gint, gpointer) {
                       gdk_pixbuf_loader_set_size(l, MARK_SIZE, MARK_SIZE);
                     }),
                     nullptr);
  }
  GError* raw = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &raw);
  GErrorPtr write_error{raw};
  raw = nullptr;
  // Closing marks the end of the data and can fail by itself, for instance on a truncated image,
  // so both results count.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr close_error{raw};
  if (!written || !closed) return {};
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns the pixbuf, so a reference is taken for it to outlive the loader.
  return pixbuf ? GObjectPtr<GdkPixbuf>::retain(pixbuf) : GObjectPtr<GdkPixbuf>{};
}

}  // namespace

void set_default_window_icon(const Context& context) {
  GObjectPtr<GdkPixbuf> icon;
  if (!context.window_icon_png.empty()) icon = decode(context.window_icon_png, false);
  if (!icon && context.serve_asset) {
    try {
      const AssetResponse mark = context.serve_asset("/icon.svg");
      if (mark.content_type == "image/svg+xml") icon = decode(mark.body, true);
    } catch (...) {
      // No mark: the toolkit's icon stays.
    }
  }
  if (icon) gtk_window_set_default_icon(icon.get());
}

}  // namespace velmoria::shell::gtk
