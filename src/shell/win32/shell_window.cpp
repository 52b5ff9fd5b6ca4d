#include "shell/win32/shell_window.h"

#include <windows.h>

#include "shell/win32/shell_app.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

Error system_error(const char* call) { return Error{std::string(call) + " failed: " + std::to_string(GetLastError())}; }

}  // namespace

Result<std::unique_ptr<ShellWindow>> ShellWindow::create(const WindowAttributes& attributes) {
  auto native = NativeWindow::create(attributes);
  if (!native) return native.error();
  return std::unique_ptr<ShellWindow>(new ShellWindow(attributes.label, std::move(native).value()));
}

// As the user's close button: the window gets WM_CLOSE from its queue.
Status ShellWindow::close() {
  if (!PostMessageW(static_cast<HWND>(hwnd()), WM_CLOSE, 0, 0)) return system_error("PostMessageW");
  return {};
}

Status ShellWindow::set_decorations(bool decorations) {
  if (m_fullscreen) return Error{"a full-screen window has no frame to change"};
  return m_native->set_decorations(decorations);
}

Status ShellWindow::unminimize() {
  HWND window = static_cast<HWND>(hwnd());
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  return {};
}

Status ShellWindow::show() {
  ShowWindow(static_cast<HWND>(hwnd()), SW_SHOW);
  return {};
}

Status ShellWindow::hide() {
  ShowWindow(static_cast<HWND>(hwnd()), SW_HIDE);
  return {};
}

// Nothing to do for a hidden or minimised window, or one already in front.
Status ShellWindow::set_focus() {
  HWND window = static_cast<HWND>(hwnd());
  if (!IsWindowVisible(window) || IsIconic(window) || GetForegroundWindow() == window) return {};
  SetForegroundWindow(window);
  SetFocus(window);
  return {};
}

Status ShellWindow::minimize() {
  ShowWindow(static_cast<HWND>(hwnd()), SW_MINIMIZE);
  return {};
}

Status ShellWindow::maximize() {
  ShowWindow(static_cast<HWND>(hwnd()), SW_MAXIMIZE);
  return {};
}

Status ShellWindow::unmaximize() {
  HWND window = static_cast<HWND>(hwnd());
  if (IsZoomed(window)) ShowWindow(window, SW_RESTORE);
  return {};
}

Status ShellWindow::toggle_maximize() { return IsZoomed(static_cast<HWND>(hwnd())) ? unmaximize() : maximize(); }

// Full screen: no frame, the whole monitor the window is on; leaving it
// gives back the style, the place and the maximised state from before.
Status ShellWindow::set_fullscreen(bool fullscreen) {
  HWND window = static_cast<HWND>(hwnd());
  if (fullscreen == m_fullscreen) return {};
  if (fullscreen) {
    m_saved_maximized = IsZoomed(window) != FALSE;
    if (m_saved_maximized) ShowWindow(window, SW_RESTORE);
    RECT rect{};
    GetWindowRect(window, &rect);
    m_saved_rect[0] = rect.left;
    m_saved_rect[1] = rect.top;
    m_saved_rect[2] = rect.right;
    m_saved_rect[3] = rect.bottom;
    m_saved_style = static_cast<std::uintptr_t>(GetWindowLongPtrW(window, GWL_STYLE));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return system_error("GetMonitorInfoW");
    const LONG_PTR visible = static_cast<LONG_PTR>(m_saved_style) & WS_VISIBLE;
    SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | visible);
    const RECT& m = info.rcMonitor;
    if (!SetWindowPos(window, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_FRAMECHANGED))
      return system_error("SetWindowPos");
  } else {
    SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(m_saved_style));
    if (!SetWindowPos(window, nullptr, m_saved_rect[0], m_saved_rect[1], m_saved_rect[2] - m_saved_rect[0],
                      m_saved_rect[3] - m_saved_rect[1], SWP_NOZORDER | SWP_FRAMECHANGED))
      return system_error("SetWindowPos");
    if (m_saved_maximized) ShowWindow(window, SW_MAXIMIZE);
  }
  m_fullscreen = fullscreen;
  return {};
}

Status ShellWindow::set_title(std::string_view title) {
  if (!SetWindowTextW(static_cast<HWND>(hwnd()), widen(std::string(title)).c_str())) return system_error("SetWindowTextW");
  return {};
}

// A system move that follows the pressed button, as a press on a title bar.
Status ShellWindow::start_dragging() {
  HWND window = static_cast<HWND>(hwnd());
  if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) return Error{"no button is pressed"};
  ReleaseCapture();
  POINT cursor{};
  GetCursorPos(&cursor);
  PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  return {};
}

Result<PhysicalSize> ShellWindow::inner_size() { return m_native->inner_size(); }
Result<PhysicalPosition> ShellWindow::outer_position() { return m_native->outer_position(); }
Result<bool> ShellWindow::is_maximized() { return IsZoomed(static_cast<HWND>(hwnd())) != FALSE; }
Result<bool> ShellWindow::is_minimized() { return IsIconic(static_cast<HWND>(hwnd())) != FALSE; }
Result<bool> ShellWindow::is_fullscreen() { return m_fullscreen; }
Result<bool> ShellWindow::is_decorated() { return !m_fullscreen && m_native->decorated(); }
Result<bool> ShellWindow::is_visible() { return IsWindowVisible(static_cast<HWND>(hwnd())) != FALSE; }

Status ShellWindow::set_position(PhysicalPosition position) {
  if (!SetWindowPos(static_cast<HWND>(hwnd()), nullptr, position.x, position.y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return system_error("SetWindowPos");
  return {};
}

// The inner size; the frame is added around it.
Status ShellWindow::set_size(PhysicalSize size) {
  if (size.width == 0 || size.height == 0) return Error{"a window size must be positive"};
  HWND window = static_cast<HWND>(hwnd());
  RECT rect{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~WS_VISIBLE, FALSE, 0);
  if (!SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    return system_error("SetWindowPos");
  return {};
}

Result<std::vector<Monitor>> ShellWindow::available_monitors() { return win32::available_monitors(); }

Status ShellWindow::navigate(const url::Url&) { return Error{NO_ENGINE_ADAPTER_ERROR}; }
Status ShellWindow::with_webview(std::function<void(engine::Controller&)>) { return Error{NO_ENGINE_ADAPTER_ERROR}; }

void ShellWindow::on_window_event(WindowEventHandler handler) {
  if (handler) m_handlers.push_back(std::move(handler));
}

}  // namespace velmoria::shell::win32
