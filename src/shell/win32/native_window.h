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

class NativeWindow {
 public:
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // Creates the window; shown and focused when the attributes say so.
  [[nodiscard]] static Result<std::unique_ptr<NativeWindow>> create(const WindowAttributes& attributes);

  [[nodiscard]] void* handle() const noexcept { return m_window; }
  [[nodiscard]] double scale() const noexcept;  // physical pixels per logical pixel
  [[nodiscard]] PhysicalSize inner_size() const;
  [[nodiscard]] PhysicalPosition outer_position() const;
  Status set_decorations(bool decorations);
  [[nodiscard]] bool decorated() const;

  // The system destroyed the window (after WM_CLOSE): its handle is gone.
  void forget_handle() noexcept { m_window = nullptr; }

  // WM_GETMINMAXINFO: the minimum outer size for the minimum inner size.
  void fill_min_max(void* min_max_info) const;

 private:
  NativeWindow() = default;
  void* m_window = nullptr;
  void* m_background = nullptr;  // HBRUSH
  void* m_icon = nullptr;        // HICON
  std::optional<LogicalSize> m_min_inner;
};

// Every monitor's full area, primary first.
[[nodiscard]] std::vector<Monitor> available_monitors();

}  // namespace velmoria::shell::win32
