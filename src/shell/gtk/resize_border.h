// The resize border of a frameless window: thin input-only strips along the
// four sides, laid over the window's content (above its web views), that
// show the matching resize cursor and hand a primary-button press to the
// window manager as a resize from that edge. They are shown only while the
// window is resizable, has no native frame, and is neither maximised nor
// full screen; otherwise the window manager's own borders (or none) serve.
#pragma once

#include <array>
#include <optional>

#include "shell/gtk/compat.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/resize_edge.h"

namespace velmoria::shell::gtk {

class ResizeBorder {
 public:
  // Adds the strips to `overlay` as its topmost overlays; they resize
  // `window`, which holds the overlay.
  ResizeBorder(GtkWindow* window, GtkOverlay* overlay, ResizeBand band = {});
  ~ResizeBorder();
  ResizeBorder(const ResizeBorder&) = delete;
  ResizeBorder& operator=(const ResizeBorder&) = delete;

  // Shows or hides the strips for the window's present frame, resizability
  // and `state`.
  void update(GdkWindowState state);
  [[nodiscard]] bool active() const { return m_active; }

 private:
  std::optional<ResizeEdge> edge_at(GtkWidget* strip, double x, double y) const;
  void show_cursor(GtkWidget* strip, GdkWindow* event_window, double x, double y);

  static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer);
  static gboolean on_enter(GtkWidget*, GdkEventCrossing*, gpointer);

  GtkWindow* m_window;
  GtkWidget* m_overlay;
  ResizeBand m_band;
  // top, bottom, left, right
  std::array<GObjectPtr<GtkWidget>, 4> m_strips;
  std::array<GObjectPtr<GdkCursor>, 8> m_cursors;
  bool m_active = false;
};

}  // namespace velmoria::shell::gtk
