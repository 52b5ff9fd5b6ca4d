// A top-level Win32 window made from WindowAttributes, without a web view
// (the engine adapter adds that): frame or none, inner size and minimum
// inner size in logical pixels, centred on the primary monitor's work area
// when asked, the background colour, the window icon. And the monitors.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "shell/result.h"
#include "shell/shell.h"

namespace velmoria::shell::win32 {

// The styles of a window with and without the native frame. A frameless
// window keeps its borders for resizing and its system menu, minimise and
// maximise (the task bar and snapping use them); it has no caption.
inline constexpr std::uint32_t FRAMED_STYLE = 0x00CF0000;     // WS_OVERLAPPEDWINDOW
inline constexpr std::uint32_t FRAMELESS_STYLE = 0x800F0000;  // WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX

// What the window's procedure tells its owner. Called on the UI thread from
// the window's messages.
class NativeWindowEvents {
 public:
  // The inner area changed size (also on minimise and restore).
  virtual void native_resized() = 0;
  // The window moved on the screen.
  virtual void native_moved() = 0;
  // The user (or close()) asks to close: false keeps the window open.
  virtual bool native_close_requested() = 0;
  // The window is being destroyed; its handle is still valid.
  virtual void native_destroyed() = 0;
  // The window got the keyboard focus.
  virtual void native_focused() = 0;

 protected:
  ~NativeWindowEvents() = default;
};

class NativeWindow {
 public:
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // Creates the window; shown and focused when the attributes say so.
  [[nodiscard]] static Result<std::unique_ptr<NativeWindow>> create(const WindowAttributes& attributes);

  [[nodiscard]] void* handle() const noexcept { return m_window; }
  // Physical pixels per logical pixel: the window's own monitor's (the
  // process is per-monitor DPI aware), the system's before it exists.
  [[nodiscard]] double scale() const noexcept;
  [[nodiscard]] PhysicalSize inner_size() const;
  [[nodiscard]] PhysicalPosition outer_position() const;
  Status set_decorations(bool decorations);
  [[nodiscard]] bool decorated() const;

  // The system destroyed the window (after WM_CLOSE): its handle is gone.
  void forget_handle() noexcept { m_window = nullptr; }

  // Where the procedure reports (null: nowhere).
  void set_events(NativeWindowEvents* events) noexcept { m_events = events; }
  [[nodiscard]] NativeWindowEvents* events() const noexcept { return m_events; }

  // WM_GETMINMAXINFO: the minimum outer size for the minimum inner size.
  void fill_min_max(void* min_max_info) const;

 private:
  NativeWindow() = default;
  void* m_window = nullptr;
  void* m_background = nullptr;  // HBRUSH
  void* m_icon = nullptr;        // HICON
  std::optional<LogicalSize> m_min_inner;
  NativeWindowEvents* m_events = nullptr;
};

// Every monitor's full area, primary first.
[[nodiscard]] std::vector<Monitor> available_monitors();

}  // namespace velmoria::shell::win32
