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
#include <vector>

#include "shell/result.h"

namespace velmoria::shell::chromium {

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
  // Starts a move that follows the pointer, from where it is now.
  Status start_move(unsigned long window);
  Status activate(unsigned long window, std::uint32_t timestamp);
  Status withdraw(unsigned long window);
  Status map(unsigned long window);

 private:
  [[nodiscard]] bool open();
  void* m_display = nullptr;
  bool m_failed = false;
};

}  // namespace velmoria::shell::chromium
