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

}  // namespace

X11Windows::~X11Windows() {
  if (m_display) XCloseDisplay(display_of(m_display));
}

bool X11Windows::open() {
  if (m_display) return true;
  if (m_failed) return false;
  m_display = XOpenDisplay(nullptr);
  if (!m_display) {
    m_failed = true;
    return false;
  }
  XSetErrorHandler(ignore_errors);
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
    if (class_matches && !leader) found.push_back(w);
  }
  std::sort(found.begin(), found.end());
  return found;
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

Status X11Windows::start_move(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  Window root, child;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, window, &root, &child, &root_x, &root_y, &x, &y, &mask))
    return Error{"the pointer is on another screen"};
  if (!(mask & Button1Mask)) return Error{"no button is pressed"};
  send_root_message(d, window, "_NET_WM_MOVERESIZE", root_x, root_y, NET_WM_MOVERESIZE_MOVE, Button1,
                    SOURCE_APPLICATION);
  return {};
}

Status X11Windows::activate(unsigned long window, std::uint32_t timestamp) {
  if (!open()) return no_display();
  send_root_message(display_of(m_display), window, "_NET_ACTIVE_WINDOW", SOURCE_APPLICATION,
                    static_cast<long>(timestamp), 0, 0, 0);
  return {};
}

Status X11Windows::withdraw(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  XWithdrawWindow(d, window, DefaultScreen(d));
  XFlush(d);
  return {};
}

Status X11Windows::map(unsigned long window) {
  if (!open()) return no_display();
  Display* d = display_of(m_display);
  XMapWindow(d, window);
  XFlush(d);
  return {};
}

}  // namespace velmoria::shell::chromium
