/*
 * Lets a person resize an undecorated window by its edges, through invisible strips laid over the
 * page. The strips only catch the pointer; which edge or corner is meant is worked out from the
 * pointer's place in the whole overlay, for the cursor and for the drag alike. A press hands the
 * resize to the window system. The strips stay hidden until update finds the window fit for
 * resizing, so it has to run after construction and again whenever the window's state, decoration
 * or resizability changes.
 */
#include "shell/gtk/resize_border.h"

#include <algorithm>
#include <cmath>

namespace velmoria::shell::gtk {

namespace {

ResizeBorder* self_of(gpointer data) { return static_cast<ResizeBorder*>(data); }

GdkWindowEdge to_gdk(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::TopLeft: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::Top: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::TopRight: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::Left: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::Right: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::BottomLeft: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::Bottom: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::BottomRight: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  // Reached only by a value outside the cases above.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::TopLeft: return "nw-resize";
    case ResizeEdge::Top: return "n-resize";
    case ResizeEdge::TopRight: return "ne-resize";
    case ResizeEdge::Left: return "w-resize";
    case ResizeEdge::Right: return "e-resize";
    case ResizeEdge::BottomLeft: return "sw-resize";
    case ResizeEdge::Bottom: return "s-resize";
    case ResizeEdge::BottomRight: return "se-resize";
  }
  return "default";
}

}  // namespace

ResizeBorder::ResizeBorder(GtkWindow* window, GtkOverlay* overlay, ResizeBand band)
    : m_window(window), m_overlay(GTK_WIDGET(overlay)), m_band(band) {
  // Rounded to whole pixels and at least 1, so a thin band still leaves something to grab: 4.6
  // gives 5, and 0.3 rounds to 0 and is raised to 1.
  const gint depth = std::max(1, static_cast<gint>(std::lround(band.edge)));
  for (std::size_t i = 0; i < m_strips.size(); ++i) {
    GtkWidget* strip = gtk_event_box_new();
    // Input only: nothing is drawn, the page shows through.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
    gtk_widget_add_events(strip, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_ENTER_NOTIFY_MASK);
    // Strip 0 lies along the top, 1 along the bottom, 2 at the start side and the last at the end
    // side. For i = 2 this gives START across, FILL down, a width of depth and a natural height.
    // In right-to-left layouts start is the right side, which does no harm because edge_at goes by
    // coordinates, not by index.
    const bool horizontal = i < 2;
    gtk_widget_set_halign(strip, horizontal ? GTK_ALIGN_FILL : (i == 2 ? GTK_ALIGN_START : GTK_ALIGN_END));
    gtk_widget_set_valign(strip, horizontal ? (i == 0 ? GTK_ALIGN_START : GTK_ALIGN_END) : GTK_ALIGN_FILL);
    gtk_widget_set_size_request(strip, horizontal ? -1 : depth, horizontal ? depth : -1);
    // Keeps a gtk_widget_show_all on the window from revealing the strips; update alone shows
    // them.
    gtk_widget_set_no_show_all(strip, TRUE);
    g_signal_connect(strip, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(strip, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(strip, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(strip, "enter-notify-event", G_CALLBACK(on_enter), this);
    // Sinks the floating reference, so the strip stays valid for the destructor even if the
    // overlay has let go of it.
    m_strips[i] = GObjectPtr<GtkWidget>::retain(strip);
    gtk_overlay_add_overlay(overlay, strip);
  }
}

// The overlay may keep the strips longer than this object lives, and their handlers carry a
// pointer to it.
ResizeBorder::~ResizeBorder() {
  for (auto& strip : m_strips) {
    if (strip) g_signal_handlers_disconnect_by_data(strip.get(), this);
  }
}

void ResizeBorder::update(GdkWindowState state) {
  const bool active = gtk_window_get_resizable(m_window) && !gtk_window_get_decorated(m_window) &&
                      (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
  m_active = active;
  for (auto& strip : m_strips) {
    if (strip) gtk_widget_set_visible(strip.get(), active);
  }
}

// The strip's origin in the overlay is added to the event's position. With a strip starting at 796
// in an overlay 800 wide, x = 2 becomes 798. There is no edge when the coordinates cannot be
// translated.
std::optional<ResizeEdge> ResizeBorder::edge_at(GtkWidget* strip, double x, double y) const {
  gint ox = 0, oy = 0;
  if (!gtk_widget_translate_coordinates(strip, m_overlay, 0, 0, &ox, &oy)) return std::nullopt;
  return resize_edge_at(ox + x, oy + y, gtk_widget_get_allocated_width(m_overlay),
                        gtk_widget_get_allocated_height(m_overlay), m_band);
}

void ResizeBorder::show_cursor(GtkWidget* strip, GdkWindow* event_window, double x, double y) {
  if (!event_window) return;
  const auto edge = edge_at(strip, x, y);
  GdkCursor* cursor = nullptr;
  if (edge) {
    // One cursor is kept for each edge, so the enum's values must stay valid indexes into
    // m_cursors. A name the cursor theme lacks leaves the slot null and is looked up again next
    // time.
    auto& cached = m_cursors[static_cast<std::size_t>(*edge)];
    if (!cached)
      cached = GObjectPtr<GdkCursor>::adopt(
          gdk_cursor_new_from_name(gdk_window_get_display(event_window), cursor_name(*edge)));
    cursor = cached.get();
  }
  // Motion events come in quick succession, so the cursor is set only when it differs; comparing
  // pointers works because the cached cursor is reused. Null, for a point on no edge, falls back
  // to the parent window's cursor.
  if (gdk_window_get_cursor(event_window) != cursor) gdk_window_set_cursor(event_window, cursor);
}

gboolean ResizeBorder::on_press(GtkWidget* strip, GdkEventButton* event, gpointer data) {
  auto* self = self_of(data);
  // The strips are the window's border: no press in them reaches the page.
  if (!self->m_active || event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
  const auto edge = self->edge_at(strip, event->x, event->y);
  if (!edge) return TRUE;
  // The drag takes root coordinates, unlike edge_at, which needs the position within the strip.
  gtk_window_begin_resize_drag(self->m_window, to_gdk(*edge), static_cast<gint>(event->button),
                               static_cast<gint>(std::lround(event->x_root)),
                               static_cast<gint>(std::lround(event->y_root)), event->time);
  return TRUE;
}

// Consumed like the press, so the page does not get a release without its press.
gboolean ResizeBorder::on_release(GtkWidget*, GdkEventButton*, gpointer) { return TRUE; }

gboolean ResizeBorder::on_motion(GtkWidget* strip, GdkEventMotion* event, gpointer data) {
  self_of(data)->show_cursor(strip, event->window, event->x, event->y);
  return TRUE;
}

// Sets the cursor on entry, before the first motion. Unlike motion, the event is passed on.
gboolean ResizeBorder::on_enter(GtkWidget* strip, GdkEventCrossing* event, gpointer data) {
  self_of(data)->show_cursor(strip, event->window, event->x, event->y);
  return FALSE;
}

}  // namespace velmoria::shell::gtk
