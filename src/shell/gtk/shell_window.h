// One window of the GTK backend: a GtkWindow holding one WebKitWebView, its
// policy, load, engine and bridge signals, and the Window operations. While
// a built-in first page (the splash) shows, a second web view lies over the
// window's own one; see build().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/auth_decision.h"
#include "shell/dialog_gate.h"
#include "shell/request_origin.h"
#include "shell/gtk/compat.h"
#include "shell/gtk/engine_view.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/resize_border.h"
#include "shell/attribution.h"
#include "shell/crash_loop.h"
#include "shell/held_effects.h"
#include "shell/shell.h"
#include "shell/start_navigation.h"

namespace velmoria::shell::gtk {

class ShellApp;

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
 public:
  // Builds the window and its web view from the attributes; the initial page
  // starts loading. The window is not shown yet: see show_initially().
  [[nodiscard]] static Result<std::shared_ptr<ShellWindow>> create(ShellApp& app,
                                                                   WindowAttributes attributes);
  ShellWindow(ShellApp& app, WindowAttributes attributes);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Shows the window as its attributes ask (after the components have seen it).
  void show_initially();
  [[nodiscard]] WebKitWebView* web_view() const { return m_view.get(); }
  // True when the web view was created in another web view's environment
  // (a pop-up, which the engine itself loads).
  [[nodiscard]] bool is_related() const { return m_related; }
  [[nodiscard]] bool is_open() const { return m_window.get() != nullptr; }
  [[nodiscard]] const WindowAttributes& attributes() const { return m_attributes; }
  // The page the web view last committed (never a provisional address);
  // absent before the first commit.
  [[nodiscard]] const std::optional<url::Url>& committed_page() const { return m_committed_page; }

  // The frame of the program's own that vouched for a request of `kind` of
  // this window's web view just now (see shell/attribution.h), used up;
  // absent when nobody did.
  [[nodiscard]] std::optional<url::Url> claim_voucher(RequestKind kind);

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
  // False on a Wayland display.
  [[nodiscard]] bool knows_its_position() const override;
  Status navigate(const url::Url& target) override;
  Status with_webview(std::function<void(engine::Controller&)> routine) override;
  void on_window_event(WindowEventHandler handler) override;

  // Asked when a page of the window wants a dialog (page_dialogs.h): true
  // when it may show one now, by the shell's DialogGate.
  [[nodiscard]] bool may_show_dialog();
  // The same for an HTTP authentication challenge (shell/auth_decision.h).
  [[nodiscard]] bool may_show_auth_dialog(const AuthChallenge& challenge);

 private:
  struct EventDeleter {
    void operator()(GdkEvent* event) const noexcept { gdk_event_free(event); }
  };

  Status build();
  void install_page_scripts(WebKitUserContentManager* manager);
  void connect_signals();
  void connect_page_signals(WebKitWebView* view);
  void show_splash();
  void remove_splash();
  void emit_window_event(const WindowEvent& event);
  int scale() const;
  void first_load_settled();
  // Runs an accepted engine routine from the event loop.
  void run_routine(std::function<void(engine::Controller&)> routine);
  // Who asks, for a request of this window's pages.
  [[nodiscard]] RequestOrigin request_origin(bool user_gesture, Requester requester = Requester::Page) const;
  // Runs what a handler held back (the window is kept alive meanwhile).
  void run_effects(Effects& effects);
  // Runs what is held for a navigation that showed itself as the main
  // frame's; false when nothing is held for it.
  [[nodiscard]] bool settle_top_level(std::string_view href);
  // Ends the extension's hold of a navigation that never showed itself, and
  // forgets what was held for it.
  void release_extension_hold();

  // Signal handlers (user data: this).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  // The page's answer that is a failed load (a server error): the handlers
  // are told at once, and when one of them starts another load the answer
  // is dropped before the engine reads it (true). False when it goes on.
  bool refuse_failed_answer(WebKitWebView* view, WebKitResponsePolicyDecision* decision);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_ready_to_show(WebKitWebView*, gpointer);
  static void on_web_view_close(WebKitWebView*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static gboolean on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer);
  static gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_key_release(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean on_window_key_press(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_enter_fullscreen(WebKitWebView*, gpointer);
  static gboolean on_leave_fullscreen(WebKitWebView*, gpointer);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
  // Reports the configured geometry if it differs from what was reported.
  void report_settled_geometry();
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);

  ShellApp& m_app;
  std::string m_label;
  WindowAttributes m_attributes;
  bool m_related = false;
  GObjectPtr<GtkWindow> m_window;
  GObjectPtr<WebKitWebView> m_view;
  // The built-in first page, shown over m_view until m_view commits a page.
  GObjectPtr<WebKitWebView> m_splash;
  // Where the splash view goes, and what it is made with, until it is made.
  GtkOverlay* m_splash_overlay = nullptr;
  GObjectPtr<WebKitSettings> m_splash_settings;
  guint m_splash_source = 0;
  GObjectPtr<WebKitUserContentManager> m_content;
  // The strips over the window's edges that resize it while it has no frame.
  std::unique_ptr<ResizeBorder> m_resize_border;
  // Navigations that wait for the engine routines (the engine view takes
  // them in place of a routine's load).
  StartNavigation m_start;
  std::unique_ptr<EngineView> m_engine;
  std::vector<WindowEventHandler> m_event_handlers;
  DialogGate m_dialogs;
  GdkWindowState m_state = static_cast<GdkWindowState>(0);
  // The web view's button press that is still held, for start_dragging.
  std::unique_ptr<GdkEvent, EventDeleter> m_last_press;
  // Geometry as last reported to the window's listeners, and as the window
  // system last configured it (reported once it has settled).
  PhysicalSize m_last_size;
  PhysicalPosition m_last_position;
  bool m_have_geometry = false;
  PhysicalSize m_configured_size;
  PhysicalPosition m_configured_position;
  guint m_geometry_timeout = 0;

  // Full screen that a page asked for (DOM full screen) is the page's: while
  // it lasts (until the window has left full screen again) the window keeps
  // reporting the geometry and full-screen state it had before.
  bool m_page_fullscreen = false;
  bool m_page_fullscreen_left = false;
  bool m_fullscreen_before_page = false;
  PhysicalSize m_size_before_page;
  PhysicalPosition m_position_before_page;

  // A focus asked for while an unminimise is still on its way: given once
  // the window is no longer minimised.
  bool m_unminimize_pending = false;
  bool m_focus_pending = false;
  guint32 m_focus_time = 0;

  // A navigation that the handler cancelled but that may be a sub-frame's
  // goes on in the engine; what the handler did waits here, by the
  // navigation's address, and runs when the navigation shows itself as the
  // main frame's (it fails there, or the main frame commits its address).
  HeldEffects m_held;
  // The key of the navigation the extension holds (at most one at a time),
  // and the last token given to one.
  struct ExtensionHold {
    std::string key;
    std::string address;
  };
  std::optional<ExtensionHold> m_extension_hold;
  guint64 m_hold_tokens = 0;
  // What the frames of the program's own in m_view asked for.
  Vouchers m_vouchers;
  // A sub-frame of the committed page has had input (the extension's
  // FRAME_INPUT_MESSAGE): the page's main-frame navigations act for no page
  // until the next commit.
  bool m_subframe_input = false;
  // The main frame's committed document.
  std::string m_committed_uri;
  // The program's last navigation while its load has not begun: a web
  // process that ends before it begins takes it along, and the window then
  // loads it in place of the page it showed.
  std::string m_program_asked_unbegun;
  // Ends of the web process in a row, each soon after the one before.
  CrashLoop m_crash_loop;
  // A pop-up acts for the page that opened it.
  std::optional<url::Url> m_opener_page;

  // Load state of the main frame.
  std::optional<url::Url> m_committed_page;
  bool m_load_failed = false;
  // The answer about to commit was told as a failed load already.
  bool m_answer_told = false;
  GTlsCertificateFlags m_tls_errors = static_cast<GTlsCertificateFlags>(0);
  // Engine routines of a window that starts on an outside page wait until
  // that page has committed (or failed), so it is on screen before the
  // routine navigates elsewhere. A built-in first page needs no wait: it
  // shows in m_splash.
  bool m_first_load_pending = false;
  guint m_first_load_timeout = 0;
  std::vector<std::function<void(engine::Controller&)>> m_waiting_routines;
};

}  // namespace velmoria::shell::gtk
