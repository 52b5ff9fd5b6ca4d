#include "shell/chromium/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib names its return code type Status; ours is the shell's.
#undef Status

#include <algorithm>
#include <cstring>

namespace velmoria::shell::chromium {

namespace {

Display* display_of(void* d) { return static_cast<Display*>(d); }

Error no_display() { return Error{"no X display for the browser's windows"}; }

// _NET_WM_MOVERESIZE's move.
constexpr long NET_WM_MOVERESIZE_MOVE = 8;
// Both client messages come from a pager or an application acting for the user.
constexpr long SOURCE_APPLICATION = 1;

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
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// An error from a window that has just gone is no reason to end the program.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The display going away (the session ending) ends the connection, not the
// program: Xlib's default would print and exit.
bool g_display_lost = false;
int display_lost(Display*) {
  g_display_lost = true;
  return 0;
}
void display_lost_exit(Display*, void*) { g_display_lost = true; }

}  // namespace

X11Windows::~X11Windows() {
  if (m_display && !g_display_lost) XCloseDisplay(display_of(m_display));
}

bool X11Windows::open() {
  if (g_display_lost) m_failed = true;
  if (m_failed) return false;
  if (m_display) return true;
  m_display = XOpenDisplay(nullptr);
  if (!m_display) {
    m_failed = true;
    return false;
  }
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
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success)
      continue;
    const bool ours = data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == browser;
    if (data) XFree(data);
    if (!ours) continue;
    XClassHint hint{};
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
    const bool transient = XGetTransientForHint(d, w, &transient_for) && transient_for != 0;
    if (class_matches && !leader && !popup_kind && !transient) found.push_back(w);
  }
  std::sort(found.begin(), found.end());
  return found;
}

Status X11Windows::set_title(unsigned long window, const std::string& title) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
    XChangeProperty(d, window, XInternAtom(d, name, False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  }
  XFlush(d);
  return {};
}

std::string X11Windows::title(unsigned long window) {
  if (!open()) return {};
  Display* d = display_of(m_display);
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  return out;
}

Result<XWindowState> X11Windows::state(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, window, &attributes)) return Error{"the window has gone"};
  XWindowState out;
  Window child;
  int x = 0, y = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  out.x = x;
  out.y = y;
  out.width = static_cast<std::uint32_t>(attributes.width);
  out.height = static_cast<std::uint32_t>(attributes.height);
  out.mapped = attributes.map_state == IsViewable;
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                         &format, &items, &after, &data) == Success && data && items == 4) {
    const auto* extents = reinterpret_cast<const unsigned long*>(data);
    out.frame_left = static_cast<std::int32_t>(extents[0]);
    out.frame_top = static_cast<std::int32_t>(extents[2]);
  }
  if (data) XFree(data);
  data = nullptr;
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
    out.maximized = v && h;
  }
  if (data) XFree(data);
  return out;
}

Status X11Windows::set_min_size(unsigned long window, std::uint32_t width, std::uint32_t height) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return Error{"out of memory"};
  long supplied = 0;
  XGetWMNormalHints(d, window, hints, &supplied);
  hints->flags |= PMinSize;
  hints->min_width = static_cast<int>(width);
  hints->min_height = static_cast<int>(height);
  XSetWMNormalHints(d, window, hints);
  XFree(hints);
  XFlush(d);
  return {};
}

Status X11Windows::set_decorations(unsigned long window, bool decorations) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  // flags: decorations given; functions left to the manager.
  long hints[5] = {2, 0, decorations ? 1 : 0, 0, 0};
  const Atom atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, window, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
  XFlush(d);
  return {};
}

Result<std::pair<std::uint32_t, std::uint32_t>> X11Windows::screen_size() {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  const int screen = DefaultScreen(d);
  return std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(DisplayWidth(d, screen)),
                                                 static_cast<std::uint32_t>(DisplayHeight(d, screen))};
}

Status X11Windows::start_move(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  Window root, child;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, window, &root, &child, &root_x, &root_y, &x, &y, &mask))
    return Error{"the pointer is on another screen"};
  // No button held: nothing to follow.
  if (!(mask & Button1Mask)) return {};
  send_root_message(d, window, "_NET_WM_MOVERESIZE", root_x, root_y, NET_WM_MOVERESIZE_MOVE, Button1,
                    SOURCE_APPLICATION);
  return {};
}

Status X11Windows::activate(unsigned long window, std::uint32_t timestamp, const std::string& startup_id) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  if (!startup_id.empty()) {
    XChangeProperty(d, window, XInternAtom(d, "_NET_STARTUP_ID", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(startup_id.data()),
                    static_cast<int>(startup_id.size()));
  }
  send_root_message(d, window, "_NET_ACTIVE_WINDOW", SOURCE_APPLICATION, static_cast<long>(timestamp), 0, 0, 0);
  return {};
}

Status X11Windows::withdraw(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  XWithdrawWindow(d, window, DefaultScreen(d));
  XFlush(d);
  return {};
}

Status X11Windows::watch(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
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
      default:
        break;
    }
    if (change.window && (change.title || change.geometry)) changes.push_back(change);
  }
  return changes;
}

Status X11Windows::map(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  XMapWindow(d, window);
  XFlush(d);
  return {};
}

}  // namespace velmoria::shell::chromium
