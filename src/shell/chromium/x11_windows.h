// The browser's top-level windows on X11, which the protocol cannot reach:
// found by the browser's process id and the program's window class, and
// given the frame policy (the window manager's decorations through
// _MOTIF_WM_HINTS), system moves (_NET_WM_MOVERESIZE), activation
// (_NET_ACTIVE_WINDOW) and hiding (withdrawn: no window, no task-bar entry).
// Without an X display (Wayland without XWayland) nothing here works and
// every call says so.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace velmoria::shell::chromium {

// A window as the window manager has it: its inside (the page area) in
// root coordinates, the frame around it, and its state.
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
  [[nodiscard]] Result<XWindowState> state(unsigned long window);
  // The screen's size (the whole virtual screen: one monitor as Xlib knows it).
  [[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>> screen_size();
  // The window's title as the window manager shows it, and its reading.
  Status set_title(unsigned long window, const std::string& title);
  [[nodiscard]] std::string title(unsigned long window);
  // Starts a move that follows the pointer, from where it is now.
  Status start_move(unsigned long window);
  // Raises and focuses; a launcher's startup id (may be empty) is set on the
  // window first (_NET_STARTUP_ID) and its time used.
  Status activate(unsigned long window, std::uint32_t timestamp, const std::string& startup_id);
  Status withdraw(unsigned long window);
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
  Status map(unsigned long window);
  // No X display is used from here on (the browser is on Wayland): every
  // call says so, and nothing opens a connection.
  void disable() { m_failed = true; }

 private:
  [[nodiscard]] bool open();
  void* m_display = nullptr;
  bool m_failed = false;
};

}  // namespace velmoria::shell::chromium
