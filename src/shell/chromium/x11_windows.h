// The browser's top-level windows on X11, which the protocol cannot reach:
// found by the browser's process id and the program's window class, and
// given the frame policy (the window manager's decorations through
// _MOTIF_WM_HINTS), system resizes (_NET_WM_MOVERESIZE), moves, activation
// (_NET_ACTIVE_WINDOW), hiding (withdrawn: no window, no task-bar entry)
// and the resize border of a frameless window.
// Without an X display (Wayland without XWayland) nothing here works and
// every call says so.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace velmoria::shell::chromium {

// A window as the window manager has it: its inside (the page area) in
// root coordinates, how far the frame's outer corner lies above and to the
// left of it, and its state.
struct XWindowState {
  std::int32_t x = 0, y = 0;          // the inside's top-left
  std::uint32_t width = 0, height = 0;
  std::int32_t frame_left = 0, frame_top = 0;
  bool mapped = false;
  bool maximized = false, minimized = false, fullscreen = false;
};

class X11Windows {
 public:
  X11Windows() = default;
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // The browser's normal top-level windows of `window_class`, oldest first
  // (the hidden group leader is not one).
  [[nodiscard]] std::vector<unsigned long> browser_windows(pid_t browser, const std::string& window_class);
  Status set_decorations(unsigned long window, bool decorations);
  // The smallest size the window manager lets the user give the window.
  Status set_min_size(unsigned long window, std::uint32_t width, std::uint32_t height);
  // Moves of the window (the browser's own among them) place the outer
  // corner of its frame, as for an ordinary window; the browser asks for its
  // inside to stay put instead (static gravity), so a frame added or a
  // place asked for would shift the window by the frame's size.
  Status place_by_frame(unsigned long window);
  // The frameless window's resize border: input-only strips along its four
  // sides, children of the window (so they move with it and lie over its
  // page), that show the resize cursor and hand a primary-button press to
  // the window manager as a resize from that edge (_NET_WM_MOVERESIZE).
  // Shown while `active`, laid out for a window of width x height; the
  // presses are taken in take_events.
  Status set_resize_border(unsigned long window, bool active, std::uint32_t width, std::uint32_t height);
  [[nodiscard]] Result<XWindowState> state(unsigned long window);
  // The screen's size (the whole virtual screen: one monitor as Xlib knows it).
  [[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>> screen_size();
  // The window's title, in both of its names (_NET_WM_NAME and the older
  // WM_NAME, which the browser sets to the page's title) and their icon
  // names; and whether both names hold `title`.
  Status set_title(unsigned long window, const std::string& title);
  [[nodiscard]] bool has_title(unsigned long window, const std::string& title);
  // The window's class hint (WM_CLASS): the browser makes the instance name
  // of an app window from its start address.
  Status set_class(unsigned long window, const std::string& instance, const std::string& window_class);
  // Where the pointer is on the screen, and whether the primary button is held.
  struct Pointer {
    std::int32_t x = 0, y = 0;
    bool primary = false;
  };
  [[nodiscard]] Result<Pointer> pointer();
  // Puts the window's outer corner (its frame's, see place_by_frame) at (x, y).
  Status move(unsigned long window, std::int32_t x, std::int32_t y);
  // Gives the window's inside this size.
  Status resize(unsigned long window, std::uint32_t width, std::uint32_t height);
  // Raises and focuses; a launcher's startup id (may be empty) is set on the
  // window first (_NET_STARTUP_ID) and its time used.
  Status activate(unsigned long window, std::uint32_t timestamp, const std::string& startup_id);
  Status withdraw(unsigned long window);
  // Asks the window manager to maximise the window or to give it back the
  // place and size it had before (_NET_WM_STATE).
  Status set_maximized(unsigned long window, bool maximized);
  // Reports the window's title and geometry changes (see take_events).
  Status watch(unsigned long window);
  // The connection's descriptor, to wait on (-1 without a display).
  [[nodiscard]] int connection_fd();
  struct Change {
    unsigned long window = 0;
    bool title = false;     // its title (or icon title) changed
    bool geometry = false;  // moved, resized, mapped, unmapped or its state changed
  };
  // What has arrived on the connection since the last call.
  [[nodiscard]] std::vector<Change> take_events();
  // Events already read from the connection and not yet taken.
  [[nodiscard]] bool queued();
  Status map(unsigned long window);
  // No X display is used from here on (the browser is on Wayland): every
  // call says so, and nothing opens a connection.
  void disable() { m_failed = true; }

 private:
  [[nodiscard]] bool open();
  struct ResizeBorder {
    std::array<unsigned long, 4> strips{};  // top, bottom, left, right
    std::array<int, 4> shown_cursor{-1, -1, -1, -1};
    std::uint32_t width = 0, height = 0;
    bool active = false;
  };
  // The border and its strip under a strip window, or false.
  bool find_strip(unsigned long strip, unsigned long& window, std::size_t& index);
  void strip_event(void* event);
  std::map<unsigned long, ResizeBorder> m_borders;  // by the browser's window
  std::array<unsigned long, 8> m_cursors{};
  void* m_display = nullptr;
  bool m_failed = false;
};

}  // namespace velmoria::shell::chromium
