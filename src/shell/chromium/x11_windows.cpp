/*
 * Finds, reads and controls another process's X11 windows over a connection of its own. Methods
 * that need the connection go through open(), which connects on first use and remembers a failure
 * for good. Changes are sent either straight to the window or as messages to the root, where the
 * window manager carries them out. For windows passed to watch(), take_events() reports what
 * happened, and the caller then reads the details with state() or has_title(). Resize borders are
 * invisible child windows kept in m_borders, whose pointer events take_events() hands to
 * strip_event().
 */
#include "shell/chromium/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
// Xlib names its return code type Status; ours is the shell's.
#undef Status

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "shell/resize_edge.h"

namespace velmoria::shell::chromium {

namespace {

Display* display_of(void* d) { return static_cast<Display*>(d); }

Error no_display() { return Error{"no X display for the browser's windows"}; }

// _NET_WM_MOVERESIZE's direction for a resize from `edge` (clockwise from
// the top-left corner; the left edge is 7).
long moveresize_direction(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::TopLeft: return 0;
    case ResizeEdge::Top: return 1;
    case ResizeEdge::TopRight: return 2;
    case ResizeEdge::Right: return 3;
    case ResizeEdge::BottomRight: return 4;
    case ResizeEdge::Bottom: return 5;
    case ResizeEdge::BottomLeft: return 6;
    case ResizeEdge::Left: return 7;
  }
  // Reached only by a value outside the enumerators, since the switch returns for each named edge.
  return 4;
}

unsigned int cursor_shape(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::TopLeft: return XC_top_left_corner;
    case ResizeEdge::Top: return XC_top_side;
    case ResizeEdge::TopRight: return XC_top_right_corner;
    case ResizeEdge::Right: return XC_right_side;
    case ResizeEdge::BottomRight: return XC_bottom_right_corner;
    case ResizeEdge::Bottom: return XC_bottom_side;
    case ResizeEdge::BottomLeft: return XC_bottom_left_corner;
    case ResizeEdge::Left: return XC_left_side;
  }
  return XC_left_ptr;
}

// The border's strips in the window: top, bottom, left, right.
struct StripPlace {
  int x, y;
  unsigned int width, height;
};
StripPlace strip_place(std::size_t index, std::uint32_t width, std::uint32_t height, unsigned int depth) {
  // X refuses windows without an area, so a zero size counts as one pixel here.
  const unsigned int w = std::max(1u, width), h = std::max(1u, height);
  // The depth is capped at the window's size so that the subtractions below cannot wrap. For 800
  // by 600 and depth 6, the bottom strip is at y 594 and the right one at x 794.
  const unsigned int dx = std::min(depth, w), dy = std::min(depth, h);
  switch (index) {
    case 0: return {0, 0, w, dy};
    case 1: return {0, static_cast<int>(h - dy), w, dy};
    case 2: return {0, 0, dx, h};
    default: return {static_cast<int>(w - dx), 0, dx, h};
  }
}
// Both client messages come from a pager or an application acting for the user.
constexpr long SOURCE_APPLICATION = 1;

// The target window is named inside the event while the event itself goes to the root window. With
// format 32 the five values travel as longs, and their meaning depends on `type`.
void send_root_message(Display* display, Window window, const char* type, long a, long b, long c, long d, long e) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  event.xclient.data.l[3] = d;
  event.xclient.data.l[4] = e;
  // The substructure masks are what deliver the event to the window manager, which selects them on
  // the root. No reply is awaited, so the flush is needed to get it out now.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// An error from a window that has just gone is no reason to end the program.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The display going away (the session ending) ends the connection, not the
// program: Xlib's default would print and exit.
bool g_display_lost = false;
// Returning from this handler is not enough to keep the process alive: Xlib then calls the exit
// handler, which is why open() replaces that one as well.
int display_lost(Display*) {
  g_display_lost = true;
  return 0;
}
void display_lost_exit(Display*, void*) { g_display_lost = true; }

// Changes the window's size hints (WM_NORMAL_HINTS) by `change`, keeping
// what the browser set in them.
template <typename Change>
Status update_normal_hints(Display* d, Window window, Change change) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return Error{"out of memory"};
  long supplied = 0;
  XGetWMNormalHints(d, window, hints, &supplied);
  // XAllocSizeHints returns zeroed fields, so a window that has no hints yet gets just what
  // `change` sets.
  change(*hints);
  XSetWMNormalHints(d, window, hints);
  XFree(hints);
  XFlush(d);
  return {};
}

}  // namespace

X11Windows::~X11Windows() {
  // After a loss there is no server left to talk to, so the close is skipped. A normal close also
  // makes the server free the strips and cursors made on this connection.
  if (m_display && !g_display_lost) XCloseDisplay(display_of(m_display));
}

// The lost flag is shared by the whole process, so a loss seen through one object makes the others
// fail here too. Once m_failed is set, no new attempt to connect is made.
bool X11Windows::open() {
  if (g_display_lost) m_failed = true;
  if (m_failed) return false;
  if (m_display) return true;
  m_display = XOpenDisplay(nullptr);
  if (!m_display) {
    m_failed = true;
    return false;
  }
  // The two error handlers are global to Xlib in this process, while the exit handler belongs to
  // one display and can be set only after it is open.
  XSetErrorHandler(ignore_errors);
  XSetIOErrorHandler(display_lost);
  XSetIOErrorExitHandler(display_of(m_display), display_lost_exit, nullptr);
  return true;
}

std::vector<unsigned long> X11Windows::browser_windows(pid_t browser, const std::string& window_class) {
  std::vector<unsigned long> found;
  if (!open()) return found;
  Display* d = display_of(m_display);
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent_return, &children, &count)) return found;
  std::vector<Window> candidates(children, children + count);
  if (children) XFree(children);
  // With a reparenting window manager the browser's window is a child of
  // the manager's frame.
  std::vector<Window> all;
  // Looks two levels deep: the root's children and their children. A window nested further down
  // inside a frame is not found.
  for (Window w : candidates) {
    all.push_back(w);
    Window* inner = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root_return, &parent_return, &inner, &n)) {
      for (unsigned int i = 0; i < n; ++i) all.push_back(inner[i]);
      if (inner) XFree(inner);
    }
  }
  for (Window w : all) {
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A window without the property still yields Success, but with no items, so the test below
    // rejects it.
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success)
      continue;
    // Xlib hands out format-32 items as unsigned longs even where a long has 64 bits, so the value
    // is read as one and then narrowed to pid_t.
    const bool ours = data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == browser;
    if (data) XFree(data);
    if (!ours) continue;
    XClassHint hint{};
    // A window without WM_CLASS cannot be matched by class and is passed over.
    if (!XGetClassHint(d, w, &hint)) continue;
    const bool class_matches = hint.res_class && window_class == hint.res_class;
    // The browser's hidden group leader is named after the browser itself.
    const bool leader = hint.res_name && std::strcmp(hint.res_name, "chromium") == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    // Bubbles, menus and tool tips are the browser's own, not a window of a page.
    XWindowAttributes attributes{};
    const bool popup_kind = XGetWindowAttributes(d, w, &attributes) && attributes.override_redirect;
    Window transient_for = 0;
    // Dialogs and similar helpers name the window they belong to in this hint, and such windows
    // are left out.
    const bool transient = XGetTransientForHint(d, w, &transient_for) && transient_for != 0;
    if (class_matches && !leader && !popup_kind && !transient) found.push_back(w);
  }
  // XQueryTree lists windows in stacking order, which changes when one is raised. Sorting by id
  // gives the same list for the same set of windows.
  std::sort(found.begin(), found.end());
  return found;
}

Status X11Windows::set_title(unsigned long window, const std::string& title) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  // The old names in UTF-8 too, as the browser writes them.
  for (Atom name : {XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "_NET_WM_ICON_NAME", False),
                    static_cast<Atom>(XA_WM_NAME), static_cast<Atom>(XA_WM_ICON_NAME)}) {
    // Format 8 makes the length a count of bytes, not characters, and the NUL is not part of the
    // property.
    XChangeProperty(d, window, name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  XFlush(d);
  return {};
}

bool X11Windows::has_title(unsigned long window, const std::string& title) {
  if (!open()) return false;
  Display* d = display_of(m_display);
  // Both names must match, so a title that another writer has changed in just one of them counts
  // as different.
  for (Atom name : {XInternAtom(d, "_NET_WM_NAME", False), static_cast<Atom>(XA_WM_NAME)}) {
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Any type: WM_NAME may be a STRING or a COMPOUND_TEXT of another writer.
    const bool read = XGetWindowProperty(d, window, name, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                                         &after, &data) == Success;
    // The read limit is in units of four bytes, so 1024 means 4096 bytes. A longer value leaves
    // `after` above zero and counts as different, and a missing property has format 0, so it does
    // not equal even an empty title.
    const bool same = read && data && format == 8 && after == 0 &&
                      std::string_view(reinterpret_cast<const char*>(data), items) == title;
    if (data) XFree(data);
    if (!same) return false;
  }
  return true;
}

Status X11Windows::set_class(unsigned long window, const std::string& instance, const std::string& window_class) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint)) {
    const bool same = hint.res_name && hint.res_class && instance == hint.res_name && window_class == hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    // Leaving an equal class alone avoids a needless property change, which other clients would be
    // told about.
    if (same) return {};
  }
  // XClassHint holds pointers to non-const char, so writable copies are made; they must live until
  // XSetClassHint returns.
  std::string name = instance, cls = window_class;
  XClassHint wanted{name.data(), cls.data()};
  XSetClassHint(d, window, &wanted);
  XFlush(d);
  return {};
}

Result<XWindowState> X11Windows::state(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, window, &attributes)) return Error{"the window has gone"};
  XWindowState out;
  Window child;
  int x = 0, y = 0;
  // The position in the attributes is relative to the parent, which may be a frame, so the
  // window's own origin is translated to root coordinates instead.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  out.x = x;
  out.y = y;
  out.width = static_cast<std::uint32_t>(attributes.width);
  out.height = static_cast<std::uint32_t>(attributes.height);
  // IsViewable also requires the ancestors to be mapped, so a window inside an unmapped frame
  // counts as not mapped.
  out.mapped = attributes.map_state == IsViewable;
  // The frame is the window manager's window that holds this one (the
  // root's child above it): its place and this window's are read from the
  // same moment, where the frame's extents property may lag a change.
  Window top = window;
  // Climbs from parent to parent until the next one is the root. The limit of eight steps bounds
  // the round trips, and a failed query ends the climb at the last window reached.
  for (int depth = 0; depth < 8; ++depth) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, top, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == 0 || parent == root) break;
    top = parent;
  }
  if (top != window) {
    int frame_x = 0, frame_y = 0;
    if (XTranslateCoordinates(d, top, DefaultRootWindow(d), 0, 0, &frame_x, &frame_y, &child)) {
      // With the window at (105, 130) and its frame at (100, 100), the left extent is 5 and the
      // top one 30. Without a frame the two fields keep their initial values.
      out.frame_left = x - frame_x;
      out.frame_top = y - frame_y;
    }
  }
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &items, &after, &data) == Success && data) {
    const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    bool v = false, h = false;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      v = v || atoms[i] == vert;
      h = h || atoms[i] == horz;
      out.minimized = out.minimized || atoms[i] == hidden;
      out.fullscreen = out.fullscreen || atoms[i] == full;
    }
    // The manager keeps the two directions as separate states, so a window stretched along one
    // axis does not count as maximized.
    out.maximized = v && h;
  }
  if (data) XFree(data);
  return out;
}

Status X11Windows::set_min_size(unsigned long window, std::uint32_t width, std::uint32_t height) {
  if (!open()) return no_display();
  return update_normal_hints(display_of(m_display), window, [&](XSizeHints& hints) {
    // A size hint takes effect only if its flag is set; the bits already there are kept so that
    // the browser's other hints stay valid.
    hints.flags |= PMinSize;
    hints.min_width = static_cast<int>(width);
    hints.min_height = static_cast<int>(height);
  });
}

Status X11Windows::place_by_frame(unsigned long window) {
  if (!open()) return no_display();
  return update_normal_hints(display_of(m_display), window, [](XSizeHints& hints) {
    // With this gravity a requested position means the frame's top-left corner, not that of the
    // window inside it, so the frame's size does not shift where a window lands.
    hints.flags |= PWinGravity;
    hints.win_gravity = NorthWestGravity;
  });
}

Status X11Windows::set_resize_border(unsigned long window, bool active, std::uint32_t width, std::uint32_t height) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  auto found = m_borders.find(window);
  if (found == m_borders.end()) {
    // Turning off a border that was never made needs no work, so the strips are created at the
    // first activation.
    if (!active) return {};
    ResizeBorder border;
    for (std::size_t i = 0; i < border.strips.size(); ++i) {
      XSetWindowAttributes attributes{};
      attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask;
      // The depth of 1 is provisional. The size is not recorded at this point, which leaves it to
      // the layout step below to see a difference and give the strips their real depth.
      const StripPlace place = strip_place(i, width, height, 1);
      // InputOnly windows draw nothing but still receive pointer events. As children they move
      // with the window, and their coordinates are relative to it.
      border.strips[i] = XCreateWindow(d, window, place.x, place.y, place.width, place.height, 0, 0, InputOnly,
                                       CopyFromParent, CWEventMask, &attributes);
    }
    found = m_borders.emplace(window, border).first;
  }
  ResizeBorder& border = found->second;
  // While the border is inactive, a new size is neither applied nor recorded, so the next
  // activation still sees the difference and lays the strips out.
  const bool laid_out = border.width == width && border.height == height;
  if (active && !laid_out) {
    // X geometry is in whole pixels, so the band is rounded. strip_event() must use the same
    // depth, or its coordinates would not match the strips.
    const auto depth = static_cast<unsigned int>(std::lround(ResizeBand{}.edge));
    for (std::size_t i = 0; i < border.strips.size(); ++i) {
      const StripPlace place = strip_place(i, width, height, depth);
      XMoveResizeWindow(d, border.strips[i], place.x, place.y, place.width, place.height);
    }
    border.width = width;
    border.height = height;
  }
  if (active != border.active) {
    for (unsigned long strip : border.strips) {
      // Raising puts the strips above the browser's own child windows, which would otherwise
      // receive the pointer first.
      if (active)
        XMapRaised(d, strip);
      else
        XUnmapWindow(d, strip);
    }
    border.active = active;
  }
  XFlush(d);
  return {};
}

// Finds which window and which side a strip belongs to by searching the borders. The two outputs
// are written only on a match.
bool X11Windows::find_strip(unsigned long strip, unsigned long& window, std::size_t& index) {
  for (const auto& [parent, border] : m_borders) {
    for (std::size_t i = 0; i < border.strips.size(); ++i) {
      if (border.strips[i] == strip) {
        window = parent;
        index = i;
        return true;
      }
    }
  }
  return false;
}

// A press or a move of the pointer over a strip of a resize border.
void X11Windows::strip_event(void* raw) {
  auto& event = *static_cast<XEvent*>(raw);
  unsigned long window = 0;
  std::size_t index = 0;
  if (!find_strip(event.xany.window, window, index)) return;
  // find_strip() took `window` from this map, so the lookup does not add an entry.
  ResizeBorder& border = m_borders[window];
  // Events queued before the strips were unmapped can still arrive after the border was turned
  // off.
  if (!border.active) return;
  Display* d = display_of(m_display);
  const auto depth = static_cast<unsigned int>(std::lround(ResizeBand{}.edge));
  const StripPlace place = strip_place(index, border.width, border.height, depth);
  int x = 0, y = 0;
  if (event.type == ButtonPress) {
    x = event.xbutton.x;
    y = event.xbutton.y;
  } else if (event.type == MotionNotify) {
    x = event.xmotion.x;
    y = event.xmotion.y;
  } else {
    x = event.xcrossing.x;
    y = event.xcrossing.y;
  }
  // Event coordinates are relative to the strip, so its place is added: x 3 in a right strip at
  // 794 is 797 in the window. Near its ends a strip can thus yield a corner instead of a side.
  const auto edge = resize_edge_at(place.x + x, place.y + y, border.width, border.height);
  if (event.type == ButtonPress) {
    if (!edge || event.xbutton.button != Button1) return;
    // The window manager takes the pointer over from our implicit grab.
    XUngrabPointer(d, event.xbutton.time);
    // The position is given in root coordinates, the frame of reference the window manager uses
    // while it runs the resize.
    send_root_message(d, window, "_NET_WM_MOVERESIZE", event.xbutton.x_root, event.xbutton.y_root,
                      moveresize_direction(*edge), Button1, SOURCE_APPLICATION);
    return;
  }
  // Minus one stands for no edge, as the cursor shapes are not negative.
  const int shape = edge ? static_cast<int>(cursor_shape(*edge)) : -1;
  // Motion events come in quick succession, so the server is asked for a new cursor only when the
  // shape over this strip changes.
  if (border.shown_cursor[index] == shape) return;
  border.shown_cursor[index] = shape;
  if (!edge) {
    XUndefineCursor(d, event.xany.window);
  } else {
    // Cursors are made on first use, one for each edge, and shared by the strips of all borders,
    // so they must not be freed along with a single border.
    unsigned long& cursor = m_cursors[static_cast<std::size_t>(*edge)];
    if (!cursor) cursor = XCreateFontCursor(d, static_cast<unsigned int>(shape));
    XDefineCursor(d, event.xany.window, cursor);
  }
  XFlush(d);
}

Status X11Windows::set_decorations(unsigned long window, bool decorations) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  // flags: decorations given; functions left to the manager.
  long hints[5] = {2, 0, decorations ? 1 : 0, 0, 0};
  const Atom atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  // Format-32 data is passed as an array of longs whatever their width, and this property uses its
  // own name as its type.
  XChangeProperty(d, window, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
  XFlush(d);
  return {};
}

Result<std::pair<std::uint32_t, std::uint32_t>> X11Windows::screen_size() {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  const int screen = DefaultScreen(d);
  // These macros read what Xlib stored about the screen when it connected, so no request is sent.
  return std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(DisplayWidth(d, screen)),
                                                 static_cast<std::uint32_t>(DisplayHeight(d, screen))};
}

Result<X11Windows::Pointer> X11Windows::pointer() {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  Window root, child;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &x, &y, &mask))
    return Error{"the pointer is on another screen"};
  // The position is in root coordinates, and the flag tells whether the first button was down at
  // the moment of the query.
  return Pointer{root_x, root_y, (mask & Button1Mask) != 0};
}

Status X11Windows::move(unsigned long window, std::int32_t x, std::int32_t y) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  // Success means that the request was sent. If the window has gone, the error arrives later and
  // ends in ignore_errors(). After place_by_frame(), x and y say where the frame's corner goes.
  XMoveWindow(d, window, x, y);
  XFlush(d);
  return {};
}

Status X11Windows::resize(unsigned long window, std::uint32_t width, std::uint32_t height) {
  if (!open()) return no_display();
  // X rejects a zero size with an error that ignore_errors() would swallow, so it is caught here
  // where the caller can be told.
  if (width == 0 || height == 0) return Error{"a window needs an area"};
  Display* d = display_of(m_display);
  XResizeWindow(d, window, width, height);
  XFlush(d);
  return {};
}

Status X11Windows::activate(unsigned long window, std::uint32_t timestamp, const std::string& startup_id) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  // The id is written before the message goes out. The server handles one connection's requests in
  // order, so the manager can already read it when the activation arrives.
  if (!startup_id.empty()) {
    XChangeProperty(d, window, XInternAtom(d, "_NET_STARTUP_ID", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(startup_id.data()),
                    static_cast<int>(startup_id.size()));
  }
  send_root_message(d, window, "_NET_ACTIVE_WINDOW", SOURCE_APPLICATION, static_cast<long>(timestamp), 0, 0, 0);
  return {};
}

// Both directions go in one message so that the manager can change them in a single step. It
// decides whether and when to comply; on a watched window the result shows as a change of
// _NET_WM_STATE.
Status X11Windows::set_maximized(unsigned long window, bool maximized) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  // _NET_WM_STATE's remove and add.
  send_root_message(d, window, "_NET_WM_STATE", maximized ? 1 : 0,
                    static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                    static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), SOURCE_APPLICATION, 0);
  return {};
}

Status X11Windows::withdraw(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  // Besides unmapping, this sends the root a synthetic UnmapNotify, so the manager lets go even of
  // a window that was already unmapped, such as a minimized one.
  XWithdrawWindow(d, window, DefaultScreen(d));
  XFlush(d);
  return {};
}

Status X11Windows::watch(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  // Event masks are kept for each client, so the browser's own selection is untouched. The
  // structure mask also brings the DestroyNotify on which take_events() drops a border, so a
  // window with a border should be watched.
  XSelectInput(d, window, PropertyChangeMask | StructureNotifyMask);
  XFlush(d);
  return {};
}

int X11Windows::connection_fd() {
  if (!open()) return -1;
  return ConnectionNumber(display_of(m_display));
}

std::vector<X11Windows::Change> X11Windows::take_events() {
  std::vector<Change> changes;
  if (!open()) return changes;
  Display* d = display_of(m_display);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom net_state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  // A bounded number per wake-up.
  for (int i = 0; i < 256 && XPending(d) > 0 && !g_display_lost; ++i) {
    XEvent event;
    XNextEvent(d, &event);
    Change change;
    switch (event.type) {
      case PropertyNotify:
        change.window = event.xproperty.window;
        change.title = event.xproperty.atom == net_name || event.xproperty.atom == XA_WM_NAME;
        // A state change counts as geometry because maximizing, minimizing and full screen are
        // read through state() together with the size.
        change.geometry = event.xproperty.atom == net_state || event.xproperty.atom == extents;
        break;
      case ConfigureNotify:
        change.window = event.xconfigure.window;
        change.geometry = true;
        break;
      case MapNotify:
      case UnmapNotify:
        change.window = event.xany.window;
        change.geometry = true;
        break;
      case DestroyNotify:
        // Its border's strips went with it.
        m_borders.erase(event.xdestroywindow.window);
        break;
      case ButtonPress:
      case MotionNotify:
      case EnterNotify:
        strip_event(&event);
        break;
      default:
        break;
    }
    // Strip events, destroyed windows and other properties produce no entry. One window may appear
    // several times, since changes are not merged.
    if (change.window && (change.title || change.geometry)) changes.push_back(change);
  }
  return changes;
}

// Xlib may already have read events into its own queue while waiting for a reply or when
// take_events() stopped at its limit. The descriptor then does not become readable for them, so
// this is to be asked before sleeping on connection_fd().
bool X11Windows::queued() { return m_display && !g_display_lost && XQLength(display_of(m_display)) > 0; }

Status X11Windows::map(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  // Also brings back a window taken away by withdraw(); the manager then handles it like a new
  // one.
  XMapWindow(d, window);
  XFlush(d);
  return {};
}

}  // namespace velmoria::shell::chromium
