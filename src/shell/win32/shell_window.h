// One window of the Win32 backend: a native top-level window and, once the
// engine has made it, its WebView2 controller. The window exists at once;
// the controller arrives later, so engine routines (with_webview) and
// navigations wait for it. The window operations of the shell interface act
// on the native window; the engine's events are turned into the program's
// handlers here and in shell_window_engine.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/crash_loop.h"
#include "shell/dialog_gate.h"
#include "shell/request_origin.h"
#include "shell/shell.h"
#include "shell/start_navigation.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/engine_view.h"
#include "shell/win32/native_window.h"

namespace velmoria::shell::win32 {

class ShellApp;

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow>, private NativeWindowEvents {
 public:
  // A window of the application: its web view is asked for from the
  // engine at once (see ShellApp::create_window).
  [[nodiscard]] static Result<std::shared_ptr<ShellWindow>> create(ShellApp& app, WindowAttributes attributes);
  // A window without an application and without a web view (its native
  // operations only).
  [[nodiscard]] static Result<std::shared_ptr<ShellWindow>> create(const WindowAttributes& attributes);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Window
  [[nodiscard]] const std::string& label() const override { return m_label; }
  Status close() override;
  Status set_decorations(bool decorations) override;
  Status unminimize() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status set_fullscreen(bool fullscreen) override;
  Status set_title(std::string_view title) override;
  Status start_dragging() override;
  [[nodiscard]] Result<PhysicalSize> inner_size() override;
  [[nodiscard]] Result<PhysicalPosition> outer_position() override;
  [[nodiscard]] Result<bool> is_maximized() override;
  [[nodiscard]] Result<bool> is_minimized() override;
  [[nodiscard]] Result<bool> is_fullscreen() override;
  [[nodiscard]] Result<bool> is_decorated() override;
  [[nodiscard]] Result<bool> is_visible() override;
  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize inner_size) override;
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors() override;
  Status navigate(const url::Url& target) override;
  Status with_webview(std::function<void(engine::Controller&)> routine) override;
  void on_window_event(WindowEventHandler handler) override;

  [[nodiscard]] NativeWindow& native() { return *m_native; }
  [[nodiscard]] bool is_open() const noexcept { return m_native && m_native->handle() != nullptr; }
  [[nodiscard]] const WindowAttributes& attributes() const noexcept { return m_attributes; }
  // A web view made in another one's environment, for its new-window
  // request.
  [[nodiscard]] bool is_popup() const noexcept { return m_popup; }
  [[nodiscard]] ICoreWebView2Environment* environment() const noexcept { return m_environment.get(); }

  // The engine's answers to the controller request.
  void engine_ready(ComPtr<ICoreWebView2Controller> controller);
  void engine_failed(HRESULT hr);
  // This pop-up is the new window of `args` (the request's deferral is
  // completed once its web view exists).
  void adopt_new_window_request(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args,
                                ComPtr<ICoreWebView2Deferral> deferral, std::optional<url::Url> opener_page);

 private:
  ShellWindow(ShellApp* app, WindowAttributes attributes, std::unique_ptr<NativeWindow> native);

  // NativeWindowEvents
  void native_resized() override;
  void native_moved() override;
  bool native_close_requested() override;
  void native_destroyed() override;
  void native_focused() override;

  [[nodiscard]] void* hwnd() const noexcept { return m_native->handle(); }
  void emit_window_event(const WindowEvent& event);
  void place_web_view();
  // Engine set-up, once the controller is there (shell_window_engine.cpp).
  void attach_engine();
  void add_page_scripts();
  void connect_engine_events();
  void connect_frame(ComPtr<ICoreWebView2Frame> frame);
  void answer_new_window_request(bool use_this_window);
  void first_load_settled();
  void run_waiting_routines();
  // Runs an accepted engine routine from the event loop.
  void run_routine(std::function<void(engine::Controller&)> routine);
  [[nodiscard]] RequestOrigin request_origin(bool user_initiated, Requester requester = Requester::Page) const;
  void handle_bridge_message(std::string message, std::string source, ComPtr<ICoreWebView2Frame> frame);
  void page_fullscreen_changed(bool fullscreen);
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  HRESULT authentication_requested(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
  // The powers the engine reports by events of their own, judged by the
  // asking frame's own origin (shell_window_powers.cpp): screen capture,
  // notifications, script dialogs, and the page script for the rest.
  void connect_power_events();
  void connect_frame_powers(const ComPtr<ICoreWebView2Frame>& frame);
  [[nodiscard]] bool address_granted(std::string_view address) const;
  [[nodiscard]] bool shows_dialogs() const;
  HRESULT screen_capture_starting(ICoreWebView2ScreenCaptureStartingEventArgs* args, bool in_frame_event);
  HRESULT notification_received(ICoreWebView2NotificationReceivedEventArgs* args);
  HRESULT script_dialog_opening(ICoreWebView2ScriptDialogOpeningEventArgs* args);

  ShellApp* m_app = nullptr;
  std::string m_label;
  WindowAttributes m_attributes;
  std::unique_ptr<NativeWindow> m_native;
  std::vector<WindowEventHandler> m_handlers;
  bool m_popup = false;
  bool m_destroyed = false;

  // Full screen: the style and place to go back to.
  bool m_fullscreen = false;
  std::uintptr_t m_saved_style = 0;
  int m_saved_rect[4] = {0, 0, 0, 0};
  bool m_saved_maximized = false;
  // Full screen that a page asked for is the page's: while it lasts the
  // window reports the geometry and state it had before, and no moves or
  // resizes.
  bool m_page_fullscreen = false;
  bool m_fullscreen_before_page = false;
  PhysicalSize m_size_before_page;
  PhysicalPosition m_position_before_page;
  // Geometry as last reported to the listeners.
  std::optional<PhysicalSize> m_reported_size;
  std::optional<PhysicalPosition> m_reported_position;

  // The engine.
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_web_view;
  // Navigations that wait for the engine routines (the engine view takes
  // them in place of a routine's load).
  StartNavigation m_start;
  std::unique_ptr<EngineView> m_engine;
  bool m_engine_gone = false;  // the controller failed or the window closed
  std::vector<std::function<void(engine::Controller&)>> m_waiting_routines;
  std::optional<std::string> m_waiting_navigation;
  // Engine routines of a window with a first page wait until that page has
  // loaded (or a moment has passed), so it is on screen before a routine
  // navigates elsewhere.
  bool m_first_load_pending = false;
  // A pop-up's new-window request, answered once its web view exists.
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> m_new_window_args;
  ComPtr<ICoreWebView2Deferral> m_new_window_deferral;

  // Pages.
  std::optional<url::Url> m_committed_page;
  std::optional<url::Url> m_opener_page;
  // A sub-frame that is not one of the program's own has started to load
  // in the current page.
  bool m_foreign_frame_shown = false;
  CrashLoop m_crash_loop;
  DialogGate m_dialogs;
};

}  // namespace velmoria::shell::win32
