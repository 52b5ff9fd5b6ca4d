/*
 * Turns one native window and its web view into a window of the program. Creation makes the native
 * window first, then asks the engine environment for a controller, and the answer arrives later in
 * a callback that passes it to the window or drops it if the window has gone. Native events enter
 * through the native_* methods, which keep the web view in step with its parent and pass changes
 * on to the registered handlers. The remaining operations act directly on the window handle, with
 * full-screen state deciding what some of them report or refuse. Destruction is the last event: it
 * drops waiting work, closes the controller and then tells the application.
 */
#include "shell/win32/shell_window.h"

#include "engine/hresult.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/shell_app.h"
#include "shell/win32/utf16.h"
#include "shell/win32/webview2.h"

namespace velmoria::shell::win32 {
namespace {

// Call this straight after the failing call, because GetLastError keeps only the thread's latest
// code. The text reads like "PostMessageW failed: 1400".
Error system_error(const char* call) { return Error{std::string(call) + " failed: " + std::to_string(GetLastError())}; }

Error gone() { return Error{"the window has been closed"}; }

}  // namespace

// With a null application and no controller request, m_app and m_controller stay null here, which
// is why the event methods test both before use.
Result<std::shared_ptr<ShellWindow>> ShellWindow::create(const WindowAttributes& attributes) {
  auto native = NativeWindow::create(attributes);
  if (!native) return native.error();
  return std::shared_ptr<ShellWindow>(new ShellWindow(nullptr, attributes, std::move(native).value()));
}

Result<std::shared_ptr<ShellWindow>> ShellWindow::create(ShellApp& app, WindowAttributes attributes) {
  auto native = NativeWindow::create(attributes);
  if (!native) return native.error();
  std::shared_ptr<ShellWindow> window(new ShellWindow(&app, std::move(attributes), std::move(native).value()));
  auto* environment = static_cast<ICoreWebView2Environment*>(window->m_attributes.environment.handle.get());
  // An environment handed over in the attributes marks a pop-up; without one the window uses the
  // application's environment and counts as an ordinary window.
  window->m_popup = environment != nullptr;
  window->m_environment = ComPtr<ICoreWebView2Environment>::retain(environment ? environment : app.environment());
  if (!window->m_environment) return Error{"the engine environment is not ready"};
  // Engine routines wait for the first page (a pop-up's is the engine's).
  window->m_first_load_pending = !window->m_popup;
  // The engine calls back on this thread, later; the window may be gone by
  // then.
  std::weak_ptr<ShellWindow> weak = window;
  // The handler holds only a weak pointer, so a pending request does not keep a closed window
  // alive.
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        auto self = weak.lock();
        if (!self) {
          // The controller came too late to have an owner, so it is closed here instead of being
          // left running.
          if (controller != nullptr) controller->Close();
          return S_OK;
        }
        if (FAILED(result) || controller == nullptr) {
          // Success with a null controller is reported as E_POINTER, so engine_failed receives a
          // failure code in both cases.
          self->engine_failed(FAILED(result) ? result : E_POINTER);
        } else {
          self->engine_ready(ComPtr<ICoreWebView2Controller>::retain(controller));
        }
        return S_OK;
      });
  const HRESULT hr = window->m_environment->CreateCoreWebView2Controller(
      static_cast<HWND>(window->m_native->handle()), handler.get());
  // This covers a request refused at once; later failures go to engine_failed. Returning the error
  // releases the only strong reference, so the destructor takes the native window down.
  if (FAILED(hr)) {
    return Error{"the web view could not be created: " + engine::hresult_hex(hr) + " " +
                 engine::hresult_message(hr)};
  }
  return window;
}

// Members are initialised in declaration order, so m_label is copied before m_attributes moves the
// attributes away. Keep m_label declared ahead of m_attributes.
ShellWindow::ShellWindow(ShellApp* app, WindowAttributes attributes, std::unique_ptr<NativeWindow> native)
    : m_app(app), m_label(attributes.label), m_attributes(std::move(attributes)), m_native(std::move(native)) {
  m_native->set_events(this);
}

ShellWindow::~ShellWindow() {
  // Events are cut off first: native_destroyed calls shared_from_this, which throws once the last
  // shared pointer has gone.
  m_native->set_events(nullptr);
  if (m_engine) m_engine->detach();
  if (m_controller) m_controller->Close();
  answer_new_window_request(false);
}

void ShellWindow::emit_window_event(const WindowEvent& event) {
  // A handler may release the last outside reference to this window or register another handler.
  // The extra reference and the copied list keep the loop valid, and a handler added during an
  // event first runs at the next one.
  auto keep = shared_from_this();
  const auto handlers = m_handlers;
  for (const auto& handler : handlers) {
    try {
      handler(*this, event);
    } catch (...) {
      // A listener's failure is its own.
    }
  }
}

void ShellWindow::place_web_view() {
  if (!m_controller || !is_open()) return;
  RECT bounds{};
  GetClientRect(static_cast<HWND>(m_native->handle()), &bounds);
  m_controller->put_Bounds(bounds);
}

// ---- Native events --------------------------------------------------------

void ShellWindow::native_resized() {
  // The web view is fitted before the early returns below, so it also follows resizes that are not
  // reported, such as a page's full screen.
  place_web_view();
  HWND window = static_cast<HWND>(m_native->handle());
  // A minimised window keeps its size; a page's full screen is not the
  // window's own.
  if (m_page_fullscreen || IsIconic(window)) return;
  const PhysicalSize size = m_native->inner_size();
  // Repeats are dropped. A window reported at 800x600, then minimised and restored to 800x600,
  // sends nothing: the minimise stops at IsIconic and the restore matches m_reported_size.
  if (m_reported_size && *m_reported_size == size) return;
  m_reported_size = size;
  emit_window_event(WindowEvent{WindowEvent::Kind::Resized, size, {}});
}

void ShellWindow::native_moved() {
  // WebView2 does not see its parent move, so it is told of each move, including those not
  // reported to listeners.
  if (m_controller) m_controller->NotifyParentWindowPositionChanged();
  HWND window = static_cast<HWND>(m_native->handle());
  if (m_page_fullscreen || IsIconic(window)) return;
  const PhysicalPosition position = m_native->outer_position();
  if (m_reported_position && *m_reported_position == position) return;
  m_reported_position = position;
  emit_window_event(WindowEvent{WindowEvent::Kind::Moved, {}, position});
}

bool ShellWindow::native_close_requested() {
  emit_window_event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
  // The result is true whatever the handlers do, so a listener learns of the request but cannot
  // refuse it here.
  return true;
}

void ShellWindow::native_destroyed() {
  if (m_destroyed) return;
  // Set before any handler runs, so a nested call returns at once and Destroyed is sent once.
  m_destroyed = true;
  auto keep = shared_from_this();
  emit_window_event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
  m_engine_gone = true;
  // Clearing after the Destroyed handlers have run also discards anything they queued.
  m_waiting_routines.clear();
  m_waiting_navigation.reset();
  m_start.drop();
  answer_new_window_request(false);
  if (m_engine) m_engine->detach();
  if (m_controller) m_controller->Close();
  m_controller.reset();
  m_web_view.reset();
  // This comes last, when the engine side is already released; the local reference keeps the
  // object alive even if the application drops its own.
  if (m_app != nullptr) m_app->window_destroyed(*this);
}

void ShellWindow::native_focused() {
  // The keyboard goes on to the page.
  if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// As the user's close button: the window gets WM_CLOSE from its queue.
Status ShellWindow::close() {
  if (!is_open()) return gone();
  if (!PostMessageW(static_cast<HWND>(hwnd()), WM_CLOSE, 0, 0)) return system_error("PostMessageW");
  return {};
}

Status ShellWindow::set_decorations(bool decorations) {
  // Leaving full screen writes m_saved_style back, which would undo a frame change made in
  // between.
  if (m_fullscreen) return Error{"a full-screen window has no frame to change"};
  return m_native->set_decorations(decorations);
}

Status ShellWindow::unminimize() {
  HWND window = static_cast<HWND>(hwnd());
  // SW_RESTORE would also shrink a maximised window, so it is used only on a minimised one.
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
    // Restoring first makes the saved rectangle and style those of the normal window; maximising
    // again is left to the way out.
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
    // The visible bit is carried over so that the new style does not mark a hidden window as
    // shown, or a shown one as hidden.
    const LONG_PTR visible = static_cast<LONG_PTR>(m_saved_style) & WS_VISIBLE;
    SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | visible);
    const RECT& m = info.rcMonitor;
    // SWP_FRAMECHANGED makes Windows recompute the frame after the style change. A monitor
    // spanning 1920 to 3840 across and 0 to 1080 down gives position 1920,0 and size 1920x1080.
    if (!SetWindowPos(window, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_FRAMECHANGED))
      return system_error("SetWindowPos");
  } else {
    SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(m_saved_style));
    // The saved rectangle holds edges, not a size: 100, 100, 900, 700 goes back to 100,100 at
    // 800x600.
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
  // The high bit says the button is down now. Without this test a late call would start a move
  // with no button held.
  if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) return Error{"no button is pressed"};
  // The system's move loop needs the mouse capture, so any held by this thread is let go first.
  ReleaseCapture();
  POINT cursor{};
  GetCursorPos(&cursor);
  // Posted, so this method returns before the move begins. MAKELPARAM keeps the low 16 bits of
  // each coordinate, so -100 on a monitor to the left travels as 0xFF9C and reads back as -100
  // when taken as signed.
  PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  return {};
}

Result<PhysicalSize> ShellWindow::inner_size() {
  if (!is_open()) return gone();
  if (m_page_fullscreen) return m_size_before_page;
  return m_native->inner_size();
}

Result<PhysicalPosition> ShellWindow::outer_position() {
  if (!is_open()) return gone();
  if (m_page_fullscreen) return m_position_before_page;
  return m_native->outer_position();
}
Result<bool> ShellWindow::is_maximized() { return IsZoomed(static_cast<HWND>(hwnd())) != FALSE; }
Result<bool> ShellWindow::is_minimized() { return IsIconic(static_cast<HWND>(hwnd())) != FALSE; }
Result<bool> ShellWindow::is_fullscreen() {
  if (m_page_fullscreen) return m_fullscreen_before_page;
  return m_fullscreen;
}
// set_fullscreen removes the frame through the window style without telling m_native, so full
// screen is tested separately.
Result<bool> ShellWindow::is_decorated() { return !m_fullscreen && m_native->decorated(); }
Result<bool> ShellWindow::is_visible() { return IsWindowVisible(static_cast<HWND>(hwnd())) != FALSE; }

Status ShellWindow::set_position(PhysicalPosition position) {
  // The two zeros are ignored because of SWP_NOSIZE. The position is that of the outer frame,
  // matching outer_position.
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
  // The rectangle grows outwards from 0,0, so its left and top can turn negative and the outer
  // size is the difference of the edges. With a frame of 8 at the sides and bottom and 31 on top,
  // 800x600 becomes -8, -31, 808, 608, or 816x639.
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~WS_VISIBLE, FALSE, 0);
  if (!SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    return system_error("SetWindowPos");
  return {};
}

Result<std::vector<Monitor>> ShellWindow::available_monitors() { return win32::available_monitors(); }

void ShellWindow::on_window_event(WindowEventHandler handler) {
  // An empty handler is ignored, since calling one would throw at every event. The others run in
  // the order they were added.
  if (handler) m_handlers.push_back(std::move(handler));
}

}  // namespace velmoria::shell::win32
