#include "shell/gtk/shell_window.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>


#include "shell/failed_response.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/page_dialogs.h"
#include "shell/gtk/page_scripts.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/startup_id.h"
#include "shell/gtk/web_error_status.h"
#include "shell/gtk/web_extension/messages.h"
#include "shell/gtk/x11_time.h"
#include "shell/request_origin.h"

namespace velmoria::shell::gtk {

namespace {

// How long engine routines wait for the first page before they run anyway.
constexpr guint FIRST_LOAD_WAIT_MS = 2000;

ShellWindow* self_of(gpointer data) { return static_cast<ShellWindow*>(data); }

Error gone() { return Error{"the window has been closed"}; }

// The HTTP status of the main frame's current response (0 when there is none,
// such as for a page that is no HTTP response).
guint main_response_status(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response ? webkit_uri_response_get_status_code(response) : 0;
}

// The key a navigation held for the extension is kept under (no address
// looks like it).
std::string hold_key(guint64 token) { return "#hold-" + std::to_string(token); }

// The kind of a permission request, as the extension's vouchers name it;
// absent for a kind no page script asks for.
std::optional<RequestKind> permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return RequestKind::Geolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return RequestKind::Notification;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    return webkit_user_media_permission_is_for_display_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))
               ? RequestKind::DisplayMedia
               : RequestKind::UserMedia;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return RequestKind::DeviceInfo;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return RequestKind::PointerLock;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return RequestKind::Clipboard;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return RequestKind::MediaKeys;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return RequestKind::StorageAccess;
  return std::nullopt;
}

GdkRGBA to_gdk(Rgba color) {
  return GdkRGBA{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
}

void set_window_background(GtkWindow* window, Rgba color) {
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }",
                static_cast<unsigned>(color.r), static_cast<unsigned>(color.g),
                static_cast<unsigned>(color.b), color.a / 255.0);
  GObjectPtr<GtkCssProvider> provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  if (gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserContentInjectedFrames frames, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                     nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The shell's defaults for every web view: what a meeting client needs from
// the engine, scripts may open windows (so every window.open reaches the
// new-window handler), no inspector.
GObjectPtr<WebKitSettings> default_settings() {
  GObjectPtr<WebKitSettings> settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* s = settings.get();
  webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_enable_media_stream(s, TRUE);
  webkit_settings_set_enable_mediasource(s, TRUE);
  webkit_settings_set_enable_media(s, TRUE);
  webkit_settings_set_enable_encrypted_media(s, TRUE);
#if VELMORIA_HAVE_WEBRTC_SETTING
  webkit_settings_set_enable_webrtc(s, TRUE);
#endif
  return settings;
}

// A reply that the bridge gives later, from the event loop.
struct PendingReply {
  explicit PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(GObjectPtr<JSCContext>::retain(c)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
};

}  // namespace

Result<std::shared_ptr<ShellWindow>> ShellWindow::create(ShellApp& app, WindowAttributes attributes) {
  auto window = std::make_shared<ShellWindow>(app, std::move(attributes));
  if (Status built = window->build(); !built) return built.error();
  return window;
}

ShellWindow::ShellWindow(ShellApp& app, WindowAttributes attributes)
    : m_app(app), m_label(attributes.label), m_attributes(std::move(attributes)) {}

ShellWindow::~ShellWindow() {
  if (m_first_load_timeout) g_source_remove(m_first_load_timeout);
  if (m_splash_source) g_source_remove(m_splash_source);
  if (m_view) g_signal_handlers_disconnect_by_data(m_view.get(), this);
  if (m_splash) g_signal_handlers_disconnect_by_data(m_splash.get(), this);
  if (m_content) g_signal_handlers_disconnect_by_data(m_content.get(), this);
  if (m_window) {
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    gtk_widget_destroy(GTK_WIDGET(m_window.get()));
  }
}

Status ShellWindow::build() {
  const WindowAttributes& a = m_attributes;
  auto* related = static_cast<WebKitWebView*>(a.environment.handle.get());
  m_related = related != nullptr;

  // Every web view has a content manager of its own, so a bridge message
  // always names the window it came from.
  m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  GObjectPtr<WebKitSettings> settings = default_settings();
  GtkWidget* view_widget =
      related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                        settings.get(), "user-content-manager", m_content.get(), nullptr))
              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_app.web_context(),
                                        "settings", settings.get(), "user-content-manager",
                                        m_content.get(), nullptr));
  if (!view_widget) return Error{"the web view could not be created"};
  m_view = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(view_widget));
  m_engine = std::make_unique<EngineView>(m_view.get(), &m_start);

  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          m_content.get(), BRIDGE_HANDLER_NAME, BRIDGE_WORLD_NAME)) {
    return Error{"the script bridge could not be registered"};
  }
  install_page_scripts(m_content.get());

  m_window = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = m_window.get();
  gtk_window_set_title(window, a.title.c_str());
  gtk_window_set_resizable(window, a.resizable);
  gtk_window_set_decorated(window, a.decorations);
  if (a.inner_size)
    gtk_window_set_default_size(window, static_cast<gint>(std::lround(a.inner_size->width)),
                                static_cast<gint>(std::lround(a.inner_size->height)));
  if (a.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<gint>(std::lround(a.min_inner_size->width));
    geometry.min_height = static_cast<gint>(std::lround(a.min_inner_size->height));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (a.position) {
    gtk_window_move(window, static_cast<gint>(std::lround(a.position->x)),
                    static_cast<gint>(std::lround(a.position->y)));
  } else if (a.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (a.background_color) {
    set_window_background(window, *a.background_color);
    const GdkRGBA rgba = to_gdk(*a.background_color);
    webkit_web_view_set_background_color(m_view.get(), &rgba);
  }
  gtk_widget_show(view_widget);
  connect_signals();

  // The web views lie in an overlay, under the strips of the resize border
  // a frameless window needs (added last, so they stay on top).
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view_widget);
  gtk_widget_show(overlay);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  auto add_resize_border = [&] {
    m_resize_border = std::make_unique<ResizeBorder>(window, GTK_OVERLAY(overlay));
    m_resize_border->update(m_state);
  };

  // A pop-up's engine loads the requested page itself.
  if (m_related) {
    add_resize_border();
    return {};
  }

  if (a.url.kind == WebViewUrl::Kind::App) {
    // A built-in first page (the splash) shows in a second web view laid
    // over the window's own, which starts empty, so engine routines run at
    // once: the first Navigate of the window's web view is not held behind
    // the splash's first commit (the start of the web process), and its
    // https connection (the network process's TLS set-up) is made while the
    // web process starts. The splash view shares the web process (related
    // view) and the content manager, so its bridge calls are this window's,
    // local by its frame's address; it goes once the window's web view has
    // committed a page, and stays when nothing is ever loaded there. Making
    // a related view waits for the web process to be launched, so the
    // splash view is made once the engine routines already asked for have
    // run (the first Navigate goes out first); the window shows its
    // background colour until then.
    m_splash_overlay = GTK_OVERLAY(overlay);
    m_splash_settings = std::move(settings);
    add_resize_border();
    m_splash_source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
          auto* self = self_of(data);
          self->m_splash_source = 0;
          self->show_splash();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return {};
  }

  // Any other web view starts on its page now, and engine routines wait for
  // it, so that page is on screen before a routine navigates elsewhere.
  add_resize_border();
  m_first_load_pending = true;
  m_first_load_timeout = g_timeout_add(
      FIRST_LOAD_WAIT_MS,
      +[](gpointer data) -> gboolean {
        auto* self = self_of(data);
        self->m_first_load_timeout = 0;
        self->first_load_settled();
        return G_SOURCE_REMOVE;
      },
      this);
  webkit_web_view_load_uri(m_view.get(), a.url.value.c_str());
  return {};
}

void ShellWindow::install_page_scripts(WebKitUserContentManager* manager) {
  const Context& context = m_app.context();
  // The relay lives in the shell's isolated world, in every frame.
  add_script(manager, std::string(BRIDGE_RELAY_JS), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
             BRIDGE_WORLD_NAME);
  if (context.bridge_global_in_pages && !context.bridge_global.empty()) {
    add_script(manager, bridge_page_script(context.bridge_global, m_label),
               WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    if (m_app.link_click_script())
      add_script(manager, opener_links_script(context.bridge_global),
                 WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    add_script(manager, drag_regions_script(context.bridge_global, m_label),
               WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  }
  for (const std::string& script : m_attributes.main_frame_init_scripts)
    add_script(manager, script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
}

// What a page shown in the window needs, whichever of the window's web views
// shows it: the navigation and new-window handlers, the context-menu
// handlers, a reload after a renderer crash, the held button for
// start_dragging.
void ShellWindow::connect_page_signals(WebKitWebView* page_view) {
  GObject* view = G_OBJECT(page_view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_release), this);
  connect_page_dialogs(page_view, this);
}

void ShellWindow::connect_signals() {
  connect_page_signals(m_view.get());
  // The page loads, permissions and the engine's close request are the
  // window's own web view's only.
  GObject* view = G_OBJECT(m_view.get());
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
  g_signal_connect(view, "close", G_CALLBACK(on_web_view_close), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), this);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), this);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), this);
  const std::string bridge_signal = std::string("script-message-with-reply-received::") + BRIDGE_HANDLER_NAME;
  g_signal_connect(m_content.get(), bridge_signal.c_str(), G_CALLBACK(on_bridge_message), this);

  GObject* window = G_OBJECT(m_window.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key_press), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), this);
}

void ShellWindow::show_initially() {
  if (!m_window || !m_attributes.visible) return;
  if (m_attributes.focused) {
    gtk_window_present(m_window.get());
  } else {
    gtk_window_set_focus_on_map(m_window.get(), FALSE);
    gtk_widget_show(GTK_WIDGET(m_window.get()));
  }
}

int ShellWindow::scale() const {
  return m_window ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_window.get()))) : 1;
}

void ShellWindow::emit_window_event(const WindowEvent& event) {
  auto keep = shared_from_this();
  const auto handlers = m_event_handlers;
  for (const auto& handler : handlers) {
    try {
      handler(*this, event);
    } catch (...) {
      // A listener's failure is its own.
    }
  }
}

void ShellWindow::show_splash() {
  // Not needed once the window's own web view shows a page.
  if (!m_view || !m_splash_overlay || !m_committed_uri.empty()) return;
  GtkWidget* splash_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", m_view.get(), "settings",
                              m_splash_settings.get(), "user-content-manager", m_content.get(), nullptr));
  m_splash_settings.reset();
  if (!splash_widget) return;
  m_splash = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(splash_widget));
  if (m_attributes.background_color) {
    const GdkRGBA rgba = to_gdk(*m_attributes.background_color);
    webkit_web_view_set_background_color(m_splash.get(), &rgba);
  }
  connect_page_signals(m_splash.get());
  gtk_overlay_add_overlay(m_splash_overlay, splash_widget);
  // Under the resize border's strips, which stay on top.
  gtk_overlay_reorder_overlay(m_splash_overlay, splash_widget, 0);
  gtk_widget_show(splash_widget);
  webkit_web_view_load_uri(m_splash.get(), app_url(m_app.context(), m_attributes.url.value).c_str());
}

void ShellWindow::remove_splash() {
  if (!m_splash) return;
  GObjectPtr<WebKitWebView> splash = std::move(m_splash);
  m_splash.reset();
  g_signal_handlers_disconnect_by_data(splash.get(), this);
  // The splash had the keyboard: the page that replaces it takes it.
  const bool had_focus = gtk_widget_has_focus(GTK_WIDGET(splash.get()));
  gtk_widget_destroy(GTK_WIDGET(splash.get()));
  if (had_focus && m_view) gtk_widget_grab_focus(GTK_WIDGET(m_view.get()));
}

void ShellWindow::first_load_settled() {
  if (!m_first_load_pending) return;
  m_first_load_pending = false;
  if (m_first_load_timeout) {
    g_source_remove(m_first_load_timeout);
    m_first_load_timeout = 0;
  }
  auto routines = std::move(m_waiting_routines);
  m_waiting_routines.clear();
  for (auto& routine : routines) run_routine(std::move(routine));
}

// ---- Window operations --------------------------------------------------

Status ShellWindow::close() {
  if (!m_window) return gone();
  std::function<void()> deferred = [weak = weak_from_this()] {
    if (auto self = weak.lock()) (void)self->close();
  };
  if (m_app.effects().defer(deferred)) return {};
  if (gtk_widget_get_realized(GTK_WIDGET(m_window.get()))) {
    // Queues a delete event, as the close button would.
    gtk_window_close(m_window.get());
    return {};
  }
  // A window never shown (a hidden pop-up) gets no delete event from the
  // toolkit: ask, then destroy it, from the event loop.
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  m_app.post([weak]() {
    auto self = weak.lock();
    if (!self || !self->m_window) return;
    self->emit_window_event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
    if (self->m_window) gtk_widget_destroy(GTK_WIDGET(self->m_window.get()));
  });
  return {};
}

Status ShellWindow::set_decorations(bool decorations) {
  if (!m_window) return gone();
  gtk_window_set_decorated(m_window.get(), decorations);
  if (m_resize_border) m_resize_border->update(m_state);
  return {};
}

Status ShellWindow::unminimize() {
  if (!m_window) return gone();
  // The window manager restores the window later; a focus asked for in
  // the meantime waits for it (see set_focus).
  if (m_state & GDK_WINDOW_STATE_ICONIFIED) m_unminimize_pending = true;
  gtk_window_deiconify(m_window.get());
  return {};
}

Status ShellWindow::show() {
  if (!m_window) return gone();
  gtk_widget_show(GTK_WIDGET(m_window.get()));
  return {};
}

Status ShellWindow::hide() {
  if (!m_window) return gone();
  gtk_widget_hide(GTK_WIDGET(m_window.get()));
  return {};
}

Status ShellWindow::set_focus() {
  if (!m_window) return gone();
  GtkWindow* window = m_window.get();
  guint32 time = std::exchange(m_focus_time, 0);
  // A second start's launcher identity: the window takes it (which also
  // tells the launcher that the start is complete; on Wayland GTK activates
  // the window with it) and is presented with the time the launcher gave.
  if (const std::string token = m_app.take_activation_token(); !token.empty()) {
    if (gtk_widget_get_realized(GTK_WIDGET(window))) gtk_window_set_startup_id(window, token.c_str());
    if (const guint32 launched = startup_id_time(token); launched != 0) time = launched;
  }
  if (time == 0) time = gtk_get_current_event_time();
  // A hand-over from a second start carries no input event; the X server's
  // time (the time of the hand-over) lets the window manager accept it.
  if (time == GDK_CURRENT_TIME) time = x11_server_time(gtk_widget_get_window(GTK_WIDGET(window)));
  if (!gtk_widget_get_visible(GTK_WIDGET(window)) || gtk_window_is_active(window)) return {};
  if (m_state & GDK_WINDOW_STATE_ICONIFIED) {
    // Still minimised: an unminimise on its way is waited for, then the
    // focus given with the same time.
    if (m_unminimize_pending) {
      m_focus_pending = true;
      m_focus_time = time;
    }
    return {};
  }
  gtk_window_present_with_time(window, time);
  return {};
}

Status ShellWindow::minimize() {
  if (!m_window) return gone();
  gtk_window_iconify(m_window.get());
  return {};
}

Status ShellWindow::maximize() {
  if (!m_window) return gone();
  gtk_window_maximize(m_window.get());
  return {};
}

Status ShellWindow::unmaximize() {
  if (!m_window) return gone();
  gtk_window_unmaximize(m_window.get());
  return {};
}

Status ShellWindow::toggle_maximize() {
  if (!m_window) return gone();
  if (gtk_window_is_maximized(m_window.get()))
    gtk_window_unmaximize(m_window.get());
  else
    gtk_window_maximize(m_window.get());
  return {};
}

Status ShellWindow::set_fullscreen(bool fullscreen) {
  if (!m_window) return gone();
  if (fullscreen)
    gtk_window_fullscreen(m_window.get());
  else
    gtk_window_unfullscreen(m_window.get());
  return {};
}

Status ShellWindow::set_title(std::string_view title) {
  if (!m_window) return gone();
  const std::string text{title};
  gtk_window_set_title(m_window.get(), text.c_str());
  return {};
}

Status ShellWindow::start_dragging() {
  if (!m_window) return gone();
  // Nothing to follow when the button was released before the request
  // arrived (a quick click): the window stays where it is.
  if (!m_last_press) return {};
  const GdkEventButton& press = m_last_press->button;
  gtk_window_begin_move_drag(m_window.get(), static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                             press.time);
  return {};
}

Result<PhysicalSize> ShellWindow::inner_size() {
  if (!m_window) return gone();
  if (m_page_fullscreen) return m_size_before_page;
  gint width = 0, height = 0;
  gtk_window_get_size(m_window.get(), &width, &height);
  const int s = scale();
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * s)),
                      static_cast<std::uint32_t>(std::max(0, height * s))};
}

Result<PhysicalPosition> ShellWindow::outer_position() {
  if (!m_window) return gone();
  if (m_page_fullscreen) return m_position_before_page;
  gint x = 0, y = 0;
  gtk_window_get_position(m_window.get(), &x, &y);
  const int s = scale();
  return PhysicalPosition{x * s, y * s};
}

Result<bool> ShellWindow::is_maximized() {
  if (!m_window) return gone();
  return gtk_window_is_maximized(m_window.get()) != FALSE;
}

Result<bool> ShellWindow::is_minimized() {
  if (!m_window) return gone();
  return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> ShellWindow::is_fullscreen() {
  if (!m_window) return gone();
  if (m_page_fullscreen) return m_fullscreen_before_page;
  return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> ShellWindow::is_decorated() {
  if (!m_window) return gone();
  return gtk_window_get_decorated(m_window.get()) != FALSE;
}

Result<bool> ShellWindow::is_visible() {
  if (!m_window) return gone();
  return gtk_widget_get_visible(GTK_WIDGET(m_window.get())) != FALSE;
}

Status ShellWindow::set_position(PhysicalPosition position) {
  if (!m_window) return gone();
  const int s = scale();
  gtk_window_set_position(m_window.get(), GTK_WIN_POS_NONE);
  gtk_window_move(m_window.get(), position.x / s, position.y / s);
  return {};
}

Status ShellWindow::set_size(PhysicalSize size) {
  if (!m_window) return gone();
  const int s = scale();
  const gint width = static_cast<gint>(size.width / static_cast<std::uint32_t>(s));
  const gint height = static_cast<gint>(size.height / static_cast<std::uint32_t>(s));
  if (width <= 0 || height <= 0) return Error{"a window size must be positive"};
  gtk_window_resize(m_window.get(), width, height);
  return {};
}

Result<std::vector<Monitor>> ShellWindow::available_monitors() {
  GdkDisplay* display = m_window ? gtk_widget_get_display(GTK_WIDGET(m_window.get()))
                                 : gdk_display_get_default();
  if (!display) return Error{"no display"};
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    monitors.push_back(Monitor{PhysicalPosition{area.x * s, area.y * s},
                               PhysicalSize{static_cast<std::uint32_t>(std::max(0, area.width * s)),
                                            static_cast<std::uint32_t>(std::max(0, area.height * s))}});
  }
  return monitors;
}

bool ShellWindow::knows_its_position() const {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = m_window ? gtk_widget_get_display(GTK_WIDGET(m_window.get())) : gdk_display_get_default();
  if (display && GDK_IS_WAYLAND_DISPLAY(display)) return false;
#endif
  return true;
}

Status ShellWindow::navigate(const url::Url& target) {
  if (!m_view) return gone();
  if (!m_start.navigate(target)) return {};
  const std::string href = target.href();
  if (!m_related) m_program_asked_unbegun = href;
  webkit_web_view_load_uri(m_view.get(), href.c_str());
  return {};
}

Status ShellWindow::with_webview(std::function<void(engine::Controller&)> routine) {
  if (!m_view || !routine) return gone();
  m_start.routine_accepted();
  if (m_first_load_pending) {
    m_waiting_routines.push_back(std::move(routine));
    return {};
  }
  run_routine(std::move(routine));
  return {};
}

void ShellWindow::run_routine(std::function<void(engine::Controller&)> routine) {
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  m_app.post([weak, routine = std::move(routine)]() {
    auto self = weak.lock();
    if (!self || !self->m_engine || !self->m_view) return;
    try {
      routine(*self->m_engine);
    } catch (...) {
      // The routine's failure is its own.
    }
    // A navigation the routine did not take in place of its own load goes
    // now that the engine is set up.
    if (auto waiting = self->m_start.routine_done(); waiting && self->m_view)
      webkit_web_view_load_uri(self->m_view.get(), waiting->href().c_str());
  });
}

void ShellWindow::on_window_event(WindowEventHandler handler) {
  if (handler) m_event_handlers.push_back(std::move(handler));
}

// ---- Engine signals -----------------------------------------------------

RequestOrigin ShellWindow::request_origin(bool user_gesture, Requester requester) const {
  return shell::request_origin(WindowPages{m_committed_page, m_related, m_opener_page},
                               m_app.gestures().gesture_for(user_gesture), requester);
}

bool ShellWindow::settle_top_level(std::string_view href) {
  auto keep = shared_from_this();
  return m_held.settle(href);
}

void ShellWindow::run_effects(Effects& effects) {
  auto keep = shared_from_this();
  shell::run_effects(effects);
}

// WebKitGTK asks here for the navigations of every frame and does not say
// which frame navigates. Until the web view has committed a document it has
// no sub-frames: the handler decides alone. After that the handler decides
// with its effects held back. What it lets through goes on; what it cancels
// with nothing to hand out is cancelled (sub-frame or not); what it would
// hand out at a person's click or key goes out. Anything else it would hand
// out unasked goes on in the engine all the same, which rules on a
// sub-frame's navigation itself (an http or https one loads by the engine's
// rules, one of a scheme the engine cannot show fails quietly), while a
// main-frame one is stopped before anything leaves (it fails to load, or
// the extension sends its http or https request nowhere) and only then
// gets the handler's effects. Letting such a main-frame navigation start
// ends the page's loads still running (its fetches fail), as any
// navigation does in the engine.
gboolean ShellWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* self = self_of(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto keep = self->shared_from_this();
    return self->refuse_failed_answer(view, WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // new windows go to "create"
  // The engine has begun a navigation (the program's last one, or one
  // after it): a web process that ends from here on is the engine's rule.
  if (view == self->m_view.get()) self->m_program_asked_unbegun.clear();
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const auto target = uri ? url::Url::parse(uri) : std::nullopt;
  if (!target) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!self->m_attributes.on_navigation) return FALSE;
  auto keep = self->shared_from_this();
  // The splash view shows a built-in page only and has no sub-frames.
  const bool may_be_subframe = view == self->m_view.get() && !self->m_committed_uri.empty();
  // The engine does not say which frame asks. A frame of another origin
  // moves the top window only once it has had input (the engine's rule),
  // so while no sub-frame has, the page's own frames asked; after that the
  // navigation acts for no page.
  const Requester requester = self->m_subframe_input ? Requester::Unknown : Requester::Page;
  const RequestOrigin origin =
      self->request_origin(action && webkit_navigation_action_is_user_gesture(action), requester);
  Effects effects;
  bool allowed = false;
  {
    EffectCollector::Scope collecting(self->m_app.effects(), may_be_subframe ? &effects : nullptr);
    try {
      allowed = self->m_attributes.on_navigation(*target, origin);
    } catch (...) {
      allowed = false;
    }
  }
  // Nothing to hand out (a cancel with no effects), or a person asked (a
  // click or key in the page, which a launch may follow): decided now. The
  // engine is let on only for what would reach the outside unasked.
  if (allowed || !may_be_subframe || effects.empty() || origin.gesture != 0) {
    self->run_effects(effects);
    if (allowed) {
      // A hold still waiting in the extension belongs to a navigation that
      // never sent its request (a sub-frame's the engine blocked): it must
      // not catch this one, which the handler let through.
      if (view == self->m_view.get()) self->release_extension_hold();
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  const std::string href = target->href();
  const std::string_view scheme = target->scheme();
  if (scheme == "http" || scheme == "https") {
    // Held by the navigation itself: the extension names it by its token
    // when it stops its request, never by its address.
    self->release_extension_hold();
    const guint64 token = ++self->m_hold_tokens;
    std::string key = hold_key(token);
    WebKitUserMessage* hold = webkit_user_message_new(web_extension::HOLD_TOP_LEVEL_MESSAGE,
                                                      g_variant_new("(st)", href.c_str(), token));
    webkit_web_view_send_message_to_page(view, hold, nullptr, nullptr, nullptr);
    self->m_extension_hold = ExtensionHold{key, href};
    self->m_held.hold(std::move(key), std::move(effects));
  } else {
    // The engine shows such a navigation itself or fails it: it settles by
    // its address, which only the main frame's load reports.
    self->m_held.hold(href, std::move(effects));
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

void ShellWindow::release_extension_hold() {
  if (!m_extension_hold) return;
  (void)m_held.drop(m_extension_hold->key);
  m_extension_hold.reset();
  if (!m_view) return;
  WebKitUserMessage* release = webkit_user_message_new(web_extension::RELEASE_TOP_LEVEL_MESSAGE, nullptr);
  webkit_web_view_send_message_to_page(m_view.get(), release, nullptr, nullptr, nullptr);
}

GtkWidget* ShellWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* self = self_of(data);
  if (!self->m_attributes.on_new_window) return nullptr;
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* raw = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string text = raw && *raw ? raw : "about:blank";
  const auto requested = url::Url::parse(text);
  if (!requested) return nullptr;

  NewWindowFeatures features;
  // The requested geometry is known only once the engine has the new view
  // (ready-to-show), where the pop-up applies it itself.
  features.environment.handle =
      std::shared_ptr<void>(g_object_ref(view), [](void* p) { g_object_unref(p); });
  // The request acts for the page only when a frame of the program's own
  // asked (window.open in its realm); otherwise it is judged as a foreign
  // frame's: by no page, so a launch needs a gesture of its own.
  features.origin = self->request_origin(action && webkit_navigation_action_is_user_gesture(action));
  features.origin.page = self->claim_voucher(RequestKind::NewWindow);
  const std::optional<url::Url> requester = features.origin.page;
  auto keep = self->shared_from_this();
  NewWindowDecision decision;
  try {
    decision = self->m_attributes.on_new_window(*requested, std::move(features));
  } catch (...) {
    return nullptr;
  }
  if (decision.kind != NewWindowDecision::Kind::UseWindow || !decision.window) return nullptr;
  auto popup = self->m_app.find_window(decision.window->label());
  if (!popup || popup.get() != decision.window.get() || !popup->m_view) return nullptr;
  if (!popup->m_related) {
    // A window not made in this view's environment cannot take the request.
    (void)popup->close();
    return nullptr;
  }
  // A pop-up acts for whoever asked for it.
  popup->m_opener_page = requester;
  return GTK_WIDGET(popup->m_view.get());
}

void ShellWindow::on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* self = self_of(data);
  if (!self->m_window || !self->m_related) return;
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
  if (!properties) return;
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_resize(self->m_window.get(), geometry.width, geometry.height);
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(self->m_window.get(), geometry.x, geometry.y);
  // Visibility stays as the window was built: a hidden pop-up stays hidden.
}

// A page's window.close(). A pop-up that page script opened goes as its page
// asks; a window of the program's own (the main window) closes only through
// the person or the bridge's close command, which the access check decides.
void ShellWindow::on_web_view_close(WebKitWebView*, gpointer data) {
  auto* self = self_of(data);
  if (!self->m_related) return;
  auto keep = self->shared_from_this();
  (void)self->close();
}

void ShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = self_of(data);
  auto keep = self->shared_from_this();
  auto report = [&](PageLoadPhase phase) {
    if (!self->m_attributes.on_page_load) return;
    const char* uri = webkit_web_view_get_uri(view);
    const auto current = uri ? url::Url::parse(uri) : std::nullopt;
    if (!current) return;
    try {
      self->m_attributes.on_page_load(*self, *current, phase);
    } catch (...) {
      // Dropped: the load goes on.
    }
  };
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->m_program_asked_unbegun.clear();
      self->m_load_failed = false;
      self->m_tls_errors = static_cast<GTlsCertificateFlags>(0);
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED: {
      // New content begins to load in place of the old page; a splash
      // still laid over the web view gives way to it.
      const char* committed = webkit_web_view_get_uri(view);
      self->m_committed_uri = committed ? committed : "";
      if (self->m_engine) self->m_engine->page_committed(self->m_committed_uri);
      // A held navigation that was the main frame's after all (one the
      // engine shows, such as data:).
      (void)self->settle_top_level(self->m_committed_uri);
      self->m_held.clear();
      self->release_extension_hold();
      // What the old page's frames asked for is no proof for the new page.
      if (view == self->m_view.get()) {
        self->m_vouchers.clear();
        self->m_subframe_input = false;
      }
      self->m_committed_page = committed ? url::Url::parse(committed) : std::nullopt;
      self->remove_splash();
      report(PageLoadPhase::Started);
      self->first_load_settled();
      // A main-frame answer with a server error (5xx) is a failed load: the
      // handlers may put their own page in place of the error body. Other
      // statuses (a 404 among them) are the site's own answer and stay.
      // (The window's own answers are told before they commit: this is for
      // one that came past that.)
      if (!std::exchange(self->m_answer_told, false) && is_failed_load_status(main_response_status(view))) {
        self->m_load_failed = true;
        if (self->m_engine)
          (void)self->m_engine->navigation_failed(self->m_committed_uri, engine::WebErrorStatus::Unknown);
      }
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      const bool failed = std::exchange(self->m_load_failed, false);
      if (!failed && self->m_engine) self->m_engine->navigation_succeeded();
      report(PageLoadPhase::Finished);
      break;
    }
  }
}

gboolean ShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                     gpointer data) {
  auto* self = self_of(data);
  auto keep = self->shared_from_this();
  // A held navigation shows itself as the main frame's: the engine could not
  // show it, or the extension stopped its request. It is no failed load of
  // the page, which stays.
  if (failing_uri && self->settle_top_level(failing_uri)) {
    self->first_load_settled();
    return TRUE;
  }
  // The held http or https navigation failed before the extension saw its
  // request (its host does not resolve): the main frame's all the same.
  if (failing_uri && self->m_extension_hold && self->m_extension_hold->address == failing_uri) {
    const std::string key = std::move(self->m_extension_hold->key);
    self->m_extension_hold.reset();
    (void)self->settle_top_level(key);
    self->first_load_settled();
    return TRUE;
  }
  // A held request that the extension stopped (see web_extension/messages.h).
  if (failing_uri && std::string_view(failing_uri) == web_extension::STOPPED_REQUEST_ADDRESS) {
    self->first_load_settled();
    return TRUE;
  }

  self->m_load_failed = true;
  const engine::WebErrorStatus status = web_error_status_for(error, self->m_tls_errors);
  self->m_tls_errors = static_cast<GTlsCertificateFlags>(0);
  self->first_load_settled();
  if (!self->m_engine) return FALSE;
  const std::string failing = failing_uri ? failing_uri : "";
  // When a handler started another load (the offline page), the engine's
  // own error page must not replace it.
  return self->m_engine->navigation_failed(failing, status) ? TRUE : FALSE;
}

gboolean ShellWindow::on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags errors,
                                         gpointer data) {
  auto* self = self_of(data);
  self->m_tls_errors = errors != 0 ? errors : G_TLS_CERTIFICATE_GENERIC_ERROR;
  return FALSE;  // reported as a failed load with load-failed
}

gboolean ShellWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                            gpointer data) {
  auto* self = self_of(data);
  auto keep = self->shared_from_this();
  // A request is the page's only when a frame of the program's own asked
  // for it: any other is a foreign frame's (one the extension's locks never
  // saw included), and refused.
  std::optional<url::Url> requester;
  if (view == self->m_view.get()) {
    const auto now = Vouchers::Clock::now();
    const std::optional<RequestKind> kind = permission_kind(request);
    if (kind == RequestKind::DeviceInfo) {
      // getUserMedia asks for the device list first, as part of its own
      // request, which keeps its voucher.
      requester = self->m_vouchers.claim(RequestKind::DeviceInfo, now);
      if (!requester) requester = self->m_vouchers.peek(RequestKind::UserMedia, now);
      if (!requester) requester = self->m_vouchers.peek(RequestKind::DisplayMedia, now);
    } else if (kind) {
      requester = self->m_vouchers.claim(*kind, now);
    }
  }
  if (!requester) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  if (!self->m_engine) return FALSE;
  return self->m_engine->permission_requested(request, *requester) ? TRUE : FALSE;
}

// A notification shows through the desktop's service when the window's
// permission handlers grant its committed page (the program's own pages in
// the main window); every other one is dropped, never left to the engine's
// own display.
gboolean ShellWindow::on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* self = self_of(data);
  auto keep = self->shared_from_this();
  if (self->m_engine && self->m_engine->committed_page_is_granted())
    self->m_app.notifications().show(self->label(), notification);
  return TRUE;
}

// The two permissions WebKitGTK decides by asking for their state, not by a
// request: notifications and the screen wake lock. Granted when the asking
// document's origin is one of the granted origins and the permission
// handlers grant the committed page; anything else keeps the engine's
// answer.
gboolean ShellWindow::on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query,
                                                gpointer data) {
  auto* self = self_of(data);
  if (!self->m_engine || !query) return FALSE;
  auto keep = self->shared_from_this();
  const gchar* name = webkit_permission_state_query_get_name(query);
  const std::string_view permission = name ? name : "";
  if (permission != "notifications" && permission != "screen-wake-lock") return FALSE;
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  if (!origin) return FALSE;
  GCharPtr text{webkit_security_origin_to_string(origin)};
  if (!text) return FALSE;
  const auto& granted = self->m_app.context().granted_origins;
  if (std::find(granted.begin(), granted.end(), std::string_view{text.get()}) == granted.end()) return FALSE;
  if (!self->m_engine->committed_page_is_granted()) return FALSE;
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
  return TRUE;
}

namespace {

// The items a shown context menu keeps: editing ones only. The engine's
// others reach beyond the page (open or download a link, reload, go back,
// the inspector outside a build made for debugging).
bool is_editing_item(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
#ifdef VELMORIA_WEB_INSPECTOR
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;
#endif
    default:
      return false;
  }
}

}  // namespace

gboolean ShellWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                      gpointer data) {
  auto* self = self_of(data);
  if (!self->m_engine) return FALSE;
  auto keep = self->shared_from_this();
  if (self->m_engine->context_menu_requested(hit)) return TRUE;
  // Shown: with its editing items only, and none at all without any.
  if (!menu) return FALSE;
  std::vector<WebKitContextMenuItem*> others;
  bool editing = false;
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    if (is_editing_item(item))
      editing = true;
    else
      others.push_back(item);
  }
  for (WebKitContextMenuItem* item : others) webkit_context_menu_remove(menu, item);
  return editing ? FALSE : TRUE;
}

void ShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
  auto* self = self_of(data);
  // A pop-up has nothing worth showing again; a window of its own reloads
  // the page it showed. A page that ends its process on every load would be reloaded for ever:
  // a loop (see crash_loop.h) is taken as a failed load of the page, which
  // gets the offline page and its retry (a page that is not the program's
  // own is left as the engine shows it).
  if (view == self->m_view.get()) self->m_vouchers.clear();
  self->release_extension_hold();
  const char* current = webkit_web_view_get_uri(view);
  ProcessEnd end;
  end.popup = self->m_related;
  end.requested = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  // A view laid over the window (the splash) has its page.
  end.committed = view != self->m_view.get() || !self->m_committed_uri.empty();
  end.has_address = current && *current;
  const std::string unbegun = std::exchange(self->m_program_asked_unbegun, std::string());
  switch (after_process_end(self->m_crash_loop, end, CrashLoop::Clock::now())) {
    case ProcessEndAction::Nothing:
      return;
    case ProcessEndAction::ReportFailedLoad: {
      auto keep = self->shared_from_this();
      const std::string page = !self->m_committed_uri.empty() ? self->m_committed_uri : (current ? current : "");
      if (self->m_engine) (void)self->m_engine->navigation_failed(page, engine::WebErrorStatus::UnexpectedError);
      return;
    }
    case ProcessEndAction::LoadAgain:
      webkit_web_view_load_uri(view, !unbegun.empty() && view == self->m_view.get() ? unbegun.c_str() : current);
      return;
    case ProcessEndAction::Reload:
      if (!unbegun.empty() && view == self->m_view.get())
        webkit_web_view_load_uri(view, unbegun.c_str());
      else
        webkit_web_view_reload(view);
      return;
  }
}

// A key press is a person's input, and a gesture for what the page asks for
// at it, once: the keyboard's auto-repeat of a held key is not another one,
// nor is a key that goes to a script dialog over the page.
gboolean ShellWindow::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  if (!view_shows_dialog(WEBKIT_WEB_VIEW(widget))) self_of(data)->m_app.note_key_press(event->hardware_keycode);
  return FALSE;
}

gboolean ShellWindow::on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  self_of(data)->m_app.note_key_release(event->hardware_keycode);
  return FALSE;
}

gboolean ShellWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  self_of(data)->m_app.note_keyboard_left();
  return FALSE;
}

gboolean ShellWindow::on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* self = self_of(data);
  const char* name = webkit_user_message_get_name(message);
  if (!name) return FALSE;
  const std::string_view kind(name);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (kind == web_extension::TOP_LEVEL_STOPPED_MESSAGE) {
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
      guint64 token = 0;
      g_variant_get(parameters, "(t)", &token);
      const std::string key = hold_key(token);
      if (self->m_extension_hold && self->m_extension_hold->key == key) {
        self->m_extension_hold.reset();
        (void)self->settle_top_level(key);
      }
    }
    return TRUE;
  }
  if (kind == web_extension::FRAME_INPUT_MESSAGE) {
    if (view == self->m_view.get()) self->m_subframe_input = true;
    return TRUE;
  }
  if (kind == web_extension::VOUCH_MESSAGE) {
    // Only the window's own web view asks for what a voucher is matched to.
    if (view != self->m_view.get()) return TRUE;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
      const gchar* what = nullptr;
      const gchar* frame = nullptr;
      g_variant_get(parameters, "(&s&s)", &what, &frame);
      const auto request = what ? parse_request_kind(what) : std::nullopt;
      auto address = frame ? url::Url::parse(frame) : std::nullopt;
      if (request && address) self->m_vouchers.vouch(*request, std::move(*address), Vouchers::Clock::now());
    }
    return TRUE;
  }
  return FALSE;
}

std::optional<url::Url> ShellWindow::claim_voucher(RequestKind kind) {
  return m_vouchers.claim(kind, Vouchers::Clock::now());
}

gboolean ShellWindow::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = self_of(data);
  if (!view_shows_dialog(WEBKIT_WEB_VIEW(widget))) self->m_app.note_input();
  if (event->type == GDK_BUTTON_PRESS)
    self->m_last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return FALSE;
}

gboolean ShellWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = self_of(data);
  // The press is over: a move asked for later has no button to follow.
  if (self->m_last_press && self->m_last_press->button.button == event->button) self->m_last_press.reset();
  return FALSE;
}

gboolean ShellWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = self_of(data);
  if (!value || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
    return TRUE;
  }
  GCharPtr text{jsc_value_to_string(value)};
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  std::string message = text ? text.get() : "";
  std::string label = self->m_label;
  // The top-level page of a sub-frame's call is the window's committed
  // document as the call arrives (a top frame's call names its own page).
  // The splash view shares this channel; its page is a top frame.
  std::string top_page = self->m_committed_uri;
  ShellApp& app = self->m_app;
  // Commands run from the event loop, outside the engine's signal.
  app.post([&app, pending, label = std::move(label), message = std::move(message),
            top_page = std::move(top_page)]() {
    const std::string answer = app.handle_bridge_message(label, message, top_page);
    GObjectPtr<JSCValue> result =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string(pending->context.get(), answer.c_str()));
    webkit_script_message_reply_return_value(pending->reply, result.get());
  });
  return TRUE;
}

// ---- Window signals -----------------------------------------------------

// The window manager may configure a window several times for one change
// (a maximise on X11 can pass through an intermediate place), so moves and
// resizes are reported once the geometry has been still for a moment: one
// user action is one move, and the state of a move (maximised or not) is
// settled when it is reported.
constexpr guint GEOMETRY_SETTLE_MS = 200;

gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = self_of(data);
  if (!self->m_window) return FALSE;
  const int s = self->scale();
  self->m_configured_size = PhysicalSize{static_cast<std::uint32_t>(std::max(0, event->width * s)),
                                         static_cast<std::uint32_t>(std::max(0, event->height * s))};
  gint x = 0, y = 0;
  gtk_window_get_position(self->m_window.get(), &x, &y);
  self->m_configured_position = PhysicalPosition{x * s, y * s};
  if (self->m_geometry_timeout) g_source_remove(self->m_geometry_timeout);
  self->m_geometry_timeout = g_timeout_add(
      GEOMETRY_SETTLE_MS,
      [](gpointer window) -> gboolean {
        auto* settled = static_cast<ShellWindow*>(window);
        settled->m_geometry_timeout = 0;
        settled->report_settled_geometry();
        return G_SOURCE_REMOVE;
      },
      self);
  return FALSE;
}

void ShellWindow::report_settled_geometry() {
  if (m_geometry_timeout) {
    g_source_remove(m_geometry_timeout);
    m_geometry_timeout = 0;
  }
  // The screen-sized geometry of a page's full screen is not the window's.
  if (m_page_fullscreen) return;
  const bool first = !m_have_geometry;
  m_have_geometry = true;
  if (first || !(m_configured_size == m_last_size)) {
    m_last_size = m_configured_size;
    emit_window_event(WindowEvent{WindowEvent::Kind::Resized, m_last_size, {}});
  }
  if (first || !(m_configured_position == m_last_position)) {
    m_last_position = m_configured_position;
    emit_window_event(WindowEvent{WindowEvent::Kind::Moved, {}, m_last_position});
  }
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = self_of(data);
  // A move or resize still settling is the window's last one: report it first.
  if (self->m_geometry_timeout) self->report_settled_geometry();
  self->emit_window_event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
  return FALSE;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = self_of(data);
  auto keep = self->shared_from_this();
  if (self->m_geometry_timeout) self->report_settled_geometry();
  self->emit_window_event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
  if (self->m_first_load_timeout) {
    g_source_remove(self->m_first_load_timeout);
    self->m_first_load_timeout = 0;
  }
  if (self->m_splash_source) {
    g_source_remove(self->m_splash_source);
    self->m_splash_source = 0;
  }
  self->m_splash_overlay = nullptr;
  self->m_first_load_pending = false;
  self->m_waiting_routines.clear();
  self->m_start.drop();
  if (self->m_engine) self->m_engine->detach();
  if (self->m_view) g_signal_handlers_disconnect_by_data(self->m_view.get(), self);
  if (self->m_splash) g_signal_handlers_disconnect_by_data(self->m_splash.get(), self);
  if (self->m_content) g_signal_handlers_disconnect_by_data(self->m_content.get(), self);
  g_signal_handlers_disconnect_by_data(self->m_window.get(), self);
  self->m_last_press.reset();
  self->m_resize_border.reset();
  self->m_window.reset();
  self->m_view.reset();
  self->m_splash.reset();
  self->m_content.reset();
  self->m_app.window_destroyed(*self);
}

gboolean ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = self_of(data);
  self->m_state = event->new_window_state;
  if (self->m_resize_border) self->m_resize_border->update(self->m_state);
  const bool fullscreen = (self->m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (self->m_page_fullscreen && self->m_page_fullscreen_left && !fullscreen) {
    // The page's full screen is over; the geometry the window settles in
    // from here on is its own again.
    self->m_page_fullscreen = false;
    self->m_page_fullscreen_left = false;
  }
  if (!(self->m_state & GDK_WINDOW_STATE_ICONIFIED)) {
    self->m_unminimize_pending = false;
    if (std::exchange(self->m_focus_pending, false)) {
      auto keep = self->shared_from_this();
      (void)self->set_focus();
    }
  }
  return FALSE;
}

gboolean ShellWindow::on_enter_fullscreen(WebKitWebView*, gpointer data) {
  auto* self = self_of(data);
  if (!self->m_window) return FALSE;
  if (!self->m_page_fullscreen) {
    // A move or resize still settling belongs to the window from before.
    if (self->m_geometry_timeout) self->report_settled_geometry();
    self->m_fullscreen_before_page = (self->m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    self->m_size_before_page = self->m_have_geometry ? self->m_last_size : self->inner_size().value();
    self->m_position_before_page =
        self->m_have_geometry ? self->m_last_position : self->outer_position().value();
    self->m_page_fullscreen = true;
  }
  self->m_page_fullscreen_left = false;
  return FALSE;  // the engine makes the window full screen
}

gboolean ShellWindow::on_leave_fullscreen(WebKitWebView*, gpointer data) {
  auto* self = self_of(data);
  if (!self->m_page_fullscreen) return FALSE;
  if (self->m_state & GDK_WINDOW_STATE_FULLSCREEN)
    self->m_page_fullscreen_left = true;  // over once the window has left it
  else
    self->m_page_fullscreen = false;
  return FALSE;  // the engine takes the window out of full screen
}

// Full screen that no page holds is the window's own (a remembered state):
// Esc or F11 leaves it, so no one is left in it without a way out. While a
// page holds full screen, the engine leaves it on Esc itself.
gboolean ShellWindow::on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = self_of(data);
  if (!self->m_window || self->m_page_fullscreen) return FALSE;
  if (!(self->m_state & GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
  if (event->keyval != GDK_KEY_Escape && event->keyval != GDK_KEY_F11) return FALSE;
  gtk_window_unfullscreen(self->m_window.get());
  return TRUE;
}

}  // namespace velmoria::shell::gtk
