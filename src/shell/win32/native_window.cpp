/*
 * Creates and manages a top-level window and turns its messages into NativeWindowEvents calls.
 * `create` passes the object to CreateWindowExW, `window_proc` stores it in the window's user data
 * and reads it back for each message. Sizes asked for are logical and mean the inner area; they
 * are multiplied by `scale` and widened by the frame before they reach the system, while sizes
 * read back are physical pixels. The monitor list at the end needs no window.
 */
#include "shell/win32/native_window.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "shell/win32/utf16.h"
#include "shell/win32/window_icon.h"

namespace velmoria::shell::win32 {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"com.velmoria.desktop-window";

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_NCCREATE has stored the pointer, and again once the destructor has cleared it;
  // messages then get the default handling. WM_GETMINMAXINFO can arrive even before WM_NCCREATE.
  auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  NativeWindowEvents* events = self != nullptr ? self->events() : nullptr;
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams));
      // Goes on to DefWindowProcW, whose nonzero result lets the creation continue; returning 0
      // here would abort it.
      break;
    case WM_NCDESTROY:
      // Destroyed from its own queue (WM_CLOSE): nothing is left to destroy.
      if (self != nullptr) self->forget_handle();
      break;
    case WM_GETMINMAXINFO:
      if (self != nullptr) {
        self->fill_min_max(reinterpret_cast<MINMAXINFO*>(lparam));
        return 0;
      }
      break;
    case WM_SIZE:
      if (events != nullptr) events->native_resized();
      break;
    case WM_MOVE:
      if (events != nullptr) events->native_moved();
      break;
    case WM_SETFOCUS:
      if (events != nullptr) events->native_focused();
      break;
    case WM_CLOSE:
      // A handler that answers false keeps the window open, since returning here skips the default
      // destruction. Without a handler the window closes.
      if (events != nullptr && !events->native_close_requested()) return 0;
      break;  // DefWindowProcW destroys the window
    case WM_DESTROY:
      if (events != nullptr) events->native_destroyed();
      break;
    case WM_DPICHANGED: {
      // The size the system suggests for the new monitor's scale.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool register_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = WINDOW_CLASS;
  // The class is shared by all windows made here, so from the second window on it exists already,
  // which counts as success.
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Builds an icon from RGBA pixels by way of a 32-bit bitmap. The pixels must amount to width *
// height * 4 bytes, as that is the room the bitmap offers for the copy. Null when the bitmap or
// the icon cannot be made.
HICON make_icon(const RgbaImage& image) {
  std::vector<std::uint8_t> bgra = image.pixels;
  // The bitmap wants blue first, so red and blue trade places: 10, 20, 30, 255 becomes 30, 20, 10,
  // 255.
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.width;
  // A negative height makes the bitmap top-down, matching pixels that start with the top row; a
  // positive one would turn the icon upside down.
  header.bV5Height = -image.height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  std::memcpy(bits, bgra.data(), bgra.size());
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded.
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

}  // namespace

NativeWindow::~NativeWindow() {
  if (m_window != nullptr) {
    // Cleared first, so that the messages DestroyWindow sends find no object and call no handler
    // while it is being destroyed.
    SetWindowLongPtrW(static_cast<HWND>(m_window), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(m_window));
  }
  if (m_background != nullptr) DeleteObject(static_cast<HBRUSH>(m_background));
  if (m_icon != nullptr) DestroyIcon(static_cast<HICON>(m_icon));
}

double NativeWindow::scale() const noexcept {
  // GetDpiForWindow: Windows 10 1607 and later; the system's DPI before.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  // Looked up at run time, once, so the program also starts on systems whose user32.dll lacks the
  // function.
  static const auto dpi_for_window = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (m_window != nullptr && dpi_for_window != nullptr) {
    const UINT dpi = dpi_for_window(static_cast<HWND>(m_window));
    // 96 DPI is scale 1, so 144 DPI gives 1.5.
    if (dpi > 0) return dpi / 96.0;
  }
  // Also the way taken in `create`, which needs the scale before there is a window to ask about.
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

Result<std::unique_ptr<NativeWindow>> NativeWindow::create(const WindowAttributes& a) {
  if (!register_class()) return Error{"RegisterClassExW failed: " + std::to_string(GetLastError())};
  std::unique_ptr<NativeWindow> self{new NativeWindow()};
  self->m_min_inner = a.min_inner_size;
  const double scale = self->scale();
  const DWORD style = a.decorations ? FRAMED_STYLE : FRAMELESS_STYLE;
  const LogicalSize inner = a.inner_size.value_or(LogicalSize{800, 600});
  RECT rect{0, 0, static_cast<LONG>(std::lround(inner.width * scale)),
            static_cast<LONG>(std::lround(inner.height * scale))};
  // Grows the inner rectangle by the frame, which can make left and top negative. At scale 1.5,
  // 800 x 600 becomes 1200 x 900; a frame of 8 at the sides and bottom and 31 at the top gives -8,
  // -31, 1208, 908, so the window is 1216 x 939.
  AdjustWindowRectEx(&rect, style, FALSE, 0);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (a.position) {
    x = static_cast<int>(std::lround(a.position->x * scale));
    y = static_cast<int>(std::lround(a.position->y * scale));
  } else if (a.center) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centres in the primary monitor's work area, which leaves out the taskbar: with 1920 x 1040
    // and a window of 1216 x 939, x is 352 and y is 50.
    x = work.left + (work.right - work.left - width) / 2;
    y = work.top + (work.bottom - work.top - height) / 2;
  }
  const std::wstring title = widen(a.title);
  HWND window = CreateWindowExW(0, WINDOW_CLASS, title.c_str(), style, x, y, width, height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), self.get());
  if (window == nullptr) return Error{"CreateWindowExW failed: " + std::to_string(GetLastError())};
  // Set only after CreateWindowExW returns, so messages handled during the creation still see a
  // null handle.
  self->m_window = window;
  if (a.background_color) {
    const Rgba c = *a.background_color;
    self->m_background = CreateSolidBrush(RGB(c.r, c.g, c.b));
    SetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(self->m_background));
  }
  if (auto image = load_window_icon()) {
    self->m_icon = make_icon(*image);
    if (self->m_icon != nullptr) {
      // WM_SETICON does not take the icon over; it stays with this object until the destructor.
      SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->m_icon));
      SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->m_icon));
    }
  }
  if (a.visible) {
    ShowWindow(window, a.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (a.focused) SetForegroundWindow(window);
  }
  return self;
}

PhysicalSize NativeWindow::inner_size() const {
  RECT rect{};
  GetClientRect(static_cast<HWND>(m_window), &rect);
  return {static_cast<std::uint32_t>(rect.right - rect.left), static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

PhysicalPosition NativeWindow::outer_position() const {
  RECT rect{};
  GetWindowRect(static_cast<HWND>(m_window), &rect);
  return {rect.left, rect.top};
}

bool NativeWindow::decorated() const {
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole mask is compared; a mere
  // border does not count as decorated.
  return (GetWindowLongPtrW(static_cast<HWND>(m_window), GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

// Measures the inner area in screen coordinates before the style changes, then builds the new
// outer rectangle around it. An inner area of 800 x 600 at 100, 100 with a frame of 8 and a top of
// 31 gives 92, 69 to 908, 708.
Status NativeWindow::set_decorations(bool decorations) {
  HWND window = static_cast<HWND>(m_window);
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // The write below replaces the whole style, so the visible bit is carried over.
  const LONG_PTR visible = GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE;
  const DWORD style = (decorations ? FRAMED_STYLE : FRAMELESS_STYLE) | static_cast<DWORD>(visible);
  SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(style));
  // The inner area stays where it is, at its size.
  RECT outer{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  AdjustWindowRectEx(&outer, style & ~WS_VISIBLE, FALSE, 0);
  // SWP_FRAMECHANGED makes the system work out the frame anew; without it the old frame could stay
  // after the style change.
  if (!SetWindowPos(window, nullptr, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                    SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED)) {
    return Error{"SetWindowPos failed: " + std::to_string(GetLastError())};
  }
  return {};
}

void NativeWindow::fill_min_max(void* data) const {
  // Leaves the system's own limits in place when no minimum is set or the creation is still under
  // way.
  if (!m_min_inner || m_window == nullptr) return;
  auto* info = static_cast<MINMAXINFO*>(data);
  // Worked out on every call, so the minimum follows the window to a monitor with another scale
  // and to another frame style.
  const double s = scale();
  RECT rect{0, 0, static_cast<LONG>(std::lround(m_min_inner->width * s)),
            static_cast<LONG>(std::lround(m_min_inner->height * s))};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(static_cast<HWND>(m_window), GWL_STYLE)) & ~WS_VISIBLE;
  AdjustWindowRectEx(&rect, style, FALSE, 0);
  info->ptMinTrackSize.x = rect.right - rect.left;
  info->ptMinTrackSize.y = rect.bottom - rect.top;
}

namespace {
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // TRUE continues the enumeration: a monitor that cannot be read is left out and the others are
  // still listed.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  auto* monitors = reinterpret_cast<std::vector<Monitor>*>(data);
  Monitor m{{info.rcMonitor.left, info.rcMonitor.top},
            {static_cast<std::uint32_t>(info.rcMonitor.right - info.rcMonitor.left),
             static_cast<std::uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top)}};
  if (info.dwFlags & MONITORINFOF_PRIMARY) {
    // The primary monitor goes to the front whatever the order of enumeration, so when it is
    // listed it is the first entry.
    monitors->insert(monitors->begin(), m);
  } else {
    monitors->push_back(m);
  }
  return TRUE;
}
}  // namespace

std::vector<Monitor> available_monitors() {
  std::vector<Monitor> monitors;
  // The callback runs before this call returns, so it may fill the local vector through the
  // pointer.
  EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

}  // namespace velmoria::shell::win32
