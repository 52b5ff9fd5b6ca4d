#include "shell/chromium/shell_window.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "shell/auth_decision.h"
#include "shell/chromium/asset_origin.h"
#include "shell/chromium/bridge_calls.h"
#include "shell/chromium/device_scale.h"
#include "shell/chromium/notifications.h"
#include "shell/chromium/page_scripts.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/web_error_status.h"
#include "shell/crash_loop.h"
#include "shell/failed_response.h"
#include "shell/request_origin.h"

namespace velmoria::shell::chromium {

namespace {

using json = nlohmann::json;

Error gone() { return Error{"the window has been closed"}; }

// How often the browser is asked for a window's bounds.
constexpr guint BOUNDS_POLL_MS = 250;
// A person's press or key counts for the navigations and windows that
// follow it this long (the engine's own user-activation span).
constexpr std::int64_t INPUT_SPAN_US = 5 * G_USEC_PER_SEC;
// A renderer's report of a main-frame navigation waits this long for its
// request; at most this many wait at once.
constexpr std::int64_t REQUESTED_NAVIGATION_SPAN_US = 10 * G_USEC_PER_SEC;
constexpr std::size_t MAX_REQUESTED_NAVIGATIONS = 16;
// The powerful features: switched off in a document the program does not
// grant, and in a granted document kept to the granted origins.
constexpr const char* POWERFUL_FEATURES[] = {"camera", "microphone", "display-capture", "geolocation", "midi",
                                             "clipboard-read", "screen-wake-lock", "idle-detection", "local-fonts",
                                             "window-management", "serial", "usb", "hid", "bluetooth",
                                             "speaker-selection"};

// "camera=<allowlist>, microphone=<allowlist>, ..."
std::string features_policy(const std::string& allowlist) {
  std::string policy;
  for (const char* feature : POWERFUL_FEATURES) {
    if (!policy.empty()) policy += ", ";
    policy += std::string(feature) + "=" + allowlist;
  }
  return policy;
}

// How long engine routines wait for the window's first page to show.
constexpr std::chrono::milliseconds FIRST_PAGE_WAIT{2000};
// How long the window manager has to carry out the geometry a window is
// created with.
constexpr std::chrono::milliseconds SETTLE_TIME{500};
// How long the geometry of a window waits for the window to show.
constexpr std::chrono::milliseconds MAP_WAIT{3000};
// How often a window that follows the pointer looks where it is.
constexpr guint MOVE_FOLLOW_MS = 10;
// At most this many new-window requests wait for their targets.
constexpr std::size_t MAX_OPEN_REQUESTS = 16;
// How long a page's renderer gets to answer before it counts as gone, when
// a main-frame load was dropped after its answer came (see
// check_renderer_alive).
constexpr std::chrono::milliseconds RENDERER_ANSWER_WAIT{1500};

// The schemes the engine shows in a frame itself; any other is a link for
// the desktop, which the engine never launches (see engine_path/).
bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob" || scheme == "about";
}

std::string origin_of(const url::Url& url) {
  // A blob: address is its creator's origin followed by an identifier.
  if (url.scheme() == "blob") {
    if (const auto inner = url::Url::parse(url.path()); inner && inner->scheme() != "blob") return origin_of(*inner);
  }
  std::string origin(url.scheme());
  origin += "://";
  if (auto host = url.host()) origin += *host;
  if (auto port = url.port()) origin += ":" + std::to_string(*port);
  return origin;
}

// What a page's window features ask for: "width=640", "left=10", ...
void read_features(const std::vector<std::string>& features, NewWindowFeatures& out) {
  std::optional<double> width, height, left, top;
  for (const std::string& feature : features) {
    const std::size_t eq = feature.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = feature.substr(0, eq);
    char* end = nullptr;
    const double value = std::strtod(feature.c_str() + eq + 1, &end);
    if (end == feature.c_str() + eq + 1) continue;
    if (key == "width" || key == "innerwidth") width = value;
    if (key == "height" || key == "innerheight") height = value;
    if (key == "left" || key == "screenx") left = value;
    if (key == "top" || key == "screeny") top = value;
  }
  if (width && height && *width > 0 && *height > 0) out.size = LogicalSize{*width, *height};
  if (left || top) out.position = LogicalPosition{left.value_or(0), top.value_or(0)};
}

}  // namespace

ShellWindow::ShellWindow(ShellApp& app, WindowAttributes attributes)
    : m_app(app),
      m_label(attributes.label),
      m_attributes(std::move(attributes)),
      m_related(m_attributes.environment.handle != nullptr),
      m_engine(std::make_unique<EngineView>(*this)),
      m_decorated(m_attributes.decorations),
      m_visible(m_attributes.visible) {}

ShellWindow::~ShellWindow() {
  if (m_poll_source) g_source_remove(m_poll_source);
  if (m_move_source) g_source_remove(m_move_source);
  if (m_engine) m_engine->detach();
}

// ---- Sessions ------------------------------------------------------------

void ShellWindow::send(std::string_view method, json params, ReplyHandler on_reply) {
  send_on(m_session, method, std::move(params), std::move(on_reply));
}

void ShellWindow::send_on(const std::string& session, std::string_view method, json params,
                          ReplyHandler on_reply) {
  ProtocolClient* c = m_app.client();
  if (!c) {
    if (on_reply) on_reply(Reply{false, {}, "the browser has gone"});
    return;
  }
  c->send(method, std::move(params), session, std::move(on_reply));
}

bool ShellWindow::owns_session(const std::string& session) const {
  return session == m_session ||
         std::find(m_frame_sessions.begin(), m_frame_sessions.end(), session) != m_frame_sessions.end();
}

Status ShellWindow::when_ready(std::function<void()> operation) {
  if (m_gone) return gone();
  if (m_ready)
    operation();
  else
    m_waiting.push_back(std::move(operation));
  return {};
}

void ShellWindow::add_scripts(const std::string& session, bool /*page_session*/) {
  const Context& context = m_app.context();
  auto add = [&](std::string source, bool own_world) {
    // Also into the documents there already are: a pop-up's first empty
    // document exists before it waits for us, and its opener may write it.
    json params{{"source", std::move(source)}, {"runImmediately", true}};
    if (own_world) params["worldName"] = BRIDGE_WORLD_NAME;
    send_on(session, "Page.addScriptToEvaluateOnNewDocument", std::move(params));
  };
  add(bridge_relay_script(), true);
  add(window_open_script(), false);
  add(print_gate_script(), false);
  add(page_notifications_script(), false);
  add(realm_locks_script(context.granted_origins), false);
  if (context.bridge_global_in_pages) add(bridge_page_script(context.bridge_global, m_label), false);
  if (m_app.link_click_script()) add(opener_links_script(context.bridge_global), false);
  add(drag_regions_script(context.bridge_global, m_label), false);
  for (const std::string& script : m_attributes.main_frame_init_scripts) add(top_frame_only(script), false);
}

void ShellWindow::set_up_session(const std::string& session, bool page_session) {
  send_on(session, "Page.enable");
  send_on(session, "Runtime.enable");
  send_on(session, "Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}});
  send_on(session, "Inspector.enable");
  // Every request of the window's frames waits at its start (documents and
  // the served origin for their own sake, every other one so that its
  // authentication challenge comes to on_auth_required), documents' answers
  // too.
  json patterns = json::array({json{{"urlPattern", "*"}, {"requestStage", "Request"}},
                               json{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}}});
  send_on(session, "Fetch.enable", {{"patterns", patterns}, {"handleAuthRequests", true}});
  send_on(session, "Runtime.addBinding", {{"name", BRIDGE_BINDING_NAME}, {"executionContextName", BRIDGE_WORLD_NAME}});
  add_scripts(session, page_session);
  // No document of the window is a service worker's answer: every one
  // comes from the network, with the policy that on_response_paused gives it.
  send_on(session, "Network.setBypassServiceWorker", {{"bypass", true}});
  if (json agent = user_agent_params(); !agent.is_null())
    send_on(session, "Emulation.setUserAgentOverride", std::move(agent));
  // Frames in other processes wait for us as the page did.
  send_on(session, "Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
}

void ShellWindow::attach(const std::string& session, const std::string& target_id, bool waiting) {
  m_session = session;
  m_target_id = target_id;
  set_up_session(session, true);
  update_adjustments();
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  send("Browser.getWindowForTarget", {{"targetId", target_id}}, [weak](const Reply& reply) {
    auto self = weak.lock();
    if (!self || !reply.ok) return;
    if (reply.result.contains("windowId") && reply.result["windowId"].is_number_integer())
      self->m_window_id = reply.result["windowId"].get<std::int64_t>();
    self->with_device_scale([weak, bounds = reply.result.value("bounds", json())]() {
      auto self = weak.lock();
      if (!self) return;
      if (!bounds.is_null()) self->apply_bounds(device_bounds(bounds, self->m_app.device_scale()));
      self->became_ready();
    });
  });
  if (!m_related && !resume_after_restart()) {
    // The window's own first page, now that the shell serves and decides.
    const WebViewUrl& first = m_attributes.url;
    std::optional<url::Url> start;
    if (first.kind == WebViewUrl::Kind::App) {
      std::string path = first.value;
      if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
      start = url::Url::parse(m_app.context().asset_scheme + "://" + m_app.context().asset_host + path);
    } else {
      start = url::Url::parse(first.value);
    }
    if (start) {
      m_first_address = engine_address(*start, m_app.context());
      (void)load(*start);
    }
  }
  if (waiting) send("Runtime.runIfWaitingForDebugger");
}

void ShellWindow::attach_frame_session(const std::string& session, const std::string& address, bool waiting) {
  m_frame_sessions.push_back(session);
  set_up_session(session, false);
  // A frame in a process of its own holds documents of its site only: one
  // of an origin that is not granted opens no file chooser, also where its
  // scripts are off (and no lock of the shell's acts in it).
  if (!grants_address(address)) keep_file_choosers(session, true);
  if (m_engine && m_engine->menu_rule()) {
    const auto& rule = *m_engine->menu_rule();
    send_on(session, "Page.addScriptToEvaluateOnNewDocument",
            {{"source", page_adjustments_script(&rule, m_browser_keys)}, {"worldName", BRIDGE_WORLD_NAME}});
  } else if (!m_browser_keys) {
    send_on(session, "Page.addScriptToEvaluateOnNewDocument",
            {{"source", page_adjustments_script(nullptr, false)}, {"worldName", BRIDGE_WORLD_NAME}});
  }
  if (waiting) send_on(session, "Runtime.runIfWaitingForDebugger");
}

// Where the window is created: its attributes' place, or centred on the
// screen. Nothing for a pop-up (the browser places it), where the window
// cannot know its place, or when the screen cannot be measured.
std::optional<PhysicalPosition> ShellWindow::creation_position() {
  // On Wayland the compositor places the window.
  if (m_related || !knows_its_position()) return std::nullopt;
  if (m_attributes.position)
    return PhysicalPosition{to_device_place(m_attributes.position->x, m_app.device_scale()),
                            to_device_place(m_attributes.position->y, m_app.device_scale())};
  if (!m_attributes.center) return std::nullopt;
  const auto screen = m_app.x11().screen_size();
  const auto asked = asked_inner_size();
  const std::uint32_t width = asked ? asked->width : m_bounds.width;
  const std::uint32_t height = asked ? asked->height : m_bounds.height;
  if (!screen || screen.value().first < width || screen.value().second < height) return std::nullopt;
  return PhysicalPosition{static_cast<std::int32_t>((screen.value().first - width) / 2),
                          static_cast<std::int32_t>((screen.value().second - height) / 2)};
}

void ShellWindow::became_ready() {
  if (m_ready || m_gone) return;
  m_ready = true;
  if (!m_related) m_app.window_shown(*this);
  // The geometry asked for until now (the attributes', a restored one) is
  // the window's as it is created: the browser applies it only from here
  // on, and its moves and resizes are not the window's own.
  m_settling = true;
  find_x_window();
  if (!m_related) set_geometry(creation_position(), asked_inner_size());
  auto waiting = std::move(m_waiting);
  m_waiting.clear();
  for (auto& operation : waiting) {
    try {
      operation();
    } catch (...) {
    }
  }
  if (m_settle_pending == 0) settle_soon();
  m_poll_source = g_timeout_add(
      BOUNDS_POLL_MS,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<ShellWindow*>(data);
        self->poll_bounds();
        self->m_app.x_events();
        return G_SOURCE_CONTINUE;
      },
      this);
  if (m_related) {
    first_page_shown();
  } else {
    // The engine routines wait until the first page is on screen (it would
    // be replaced before it shows), but not for ever.
    std::weak_ptr<ShellWindow> weak = weak_from_this();
    (void)m_app.run_after(FIRST_PAGE_WAIT, [weak]() {
      if (auto self = weak.lock()) self->first_page_shown();
    });
  }
}

// The browser has taken the creation's geometry; the window manager gets a
// moment to carry it out (a maximise, a frame) before the window's moves
// and resizes count again.
void ShellWindow::settle_soon() {
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  (void)m_app.run_after(SETTLE_TIME, [weak]() {
    auto self = weak.lock();
    if (!self || !self->m_settling) return;
    self->poll_bounds();
    // Still waiting for the window to show: the geometry comes after.
    if (!self->m_until_mapped.empty()) {
      self->settle_soon();
      return;
    }
    self->m_settling = false;
    // What a normal window settled at is its own from here: the restored
    // geometry as the window manager carried it out, or where the user
    // moved or resized it meanwhile, which would be lost otherwise.
    if (self->m_have_bounds && self->m_bounds.state == "normal" && !self->m_page_fullscreen) {
      const WindowBounds& b = self->m_bounds;
      self->queue_window_event(WindowEvent{WindowEvent::Kind::Resized, PhysicalSize{b.width, b.height}, {}});
      self->queue_window_event(WindowEvent{WindowEvent::Kind::Moved, {}, PhysicalPosition{b.left, b.top}});
    }
  });
}

// On X11 the geometry goes to the window manager once the window is on
// screen (see set_geometry): until then `operation` waits, in order, and
// true is returned. Not for long: after MAP_WAIT the browser is asked.
bool ShellWindow::wait_until_mapped(std::function<void()> operation) {
  if (m_running_until_mapped || m_app.on_wayland() || m_map_wait_over) return false;
  if (m_until_mapped.empty()) {
    find_x_window();
    auto state = m_x_window ? m_app.x11().state(m_x_window) : Result<XWindowState>(Error{"not found"});
    if (state && state.value().mapped) return false;
    std::weak_ptr<ShellWindow> weak = weak_from_this();
    (void)m_app.run_after(MAP_WAIT, [weak]() {
      if (auto self = weak.lock()) {
        self->m_map_wait_over = true;
        self->run_until_mapped();
      }
    });
  }
  m_until_mapped.push_back(std::move(operation));
  return true;
}

void ShellWindow::run_until_mapped() {
  if (m_until_mapped.empty()) return;
  auto operations = std::move(m_until_mapped);
  m_until_mapped.clear();
  m_running_until_mapped = true;
  for (auto& operation : operations) {
    try {
      operation();
    } catch (...) {
    }
  }
  m_running_until_mapped = false;
}

void ShellWindow::first_page_shown() {
  if (m_first_page_shown || !m_ready) return;
  m_first_page_shown = true;
  auto routines = std::move(m_waiting_routines);
  m_waiting_routines.clear();
  for (auto& routine : routines) run_routine(std::move(routine));
}

void ShellWindow::session_gone(const std::string& session) {
  if (session == m_session) {
    target_gone();
    return;
  }
  m_frame_sessions.erase(std::remove(m_frame_sessions.begin(), m_frame_sessions.end(), session),
                         m_frame_sessions.end());
  m_choosers_kept.erase(session);
  for (auto it = m_contexts.begin(); it != m_contexts.end();) {
    if (it->first.first == session)
      it = m_contexts.erase(it);
    else
      ++it;
  }
}

void ShellWindow::target_gone() {
  if (m_gone) return;
  auto keep = shared_from_this();
  if (!m_close_reported) {
    m_close_reported = true;
    emit_window_event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
  }
  m_gone = true;
  m_ready = false;
  if (m_poll_source) g_source_remove(m_poll_source);
  m_poll_source = 0;
  if (m_move_source) g_source_remove(m_move_source);
  m_move_source = 0;
  m_waiting.clear();
  m_waiting_routines.clear();
  m_start.drop();
  emit_window_event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
  if (m_engine) m_engine->detach();
  m_app.window_destroyed(*this);
}

// ---- Events ----------------------------------------------------------------

void ShellWindow::session_event(std::string_view method, const json& params, const std::string& session) {
  if (m_gone) return;
  auto keep = shared_from_this();
  if (method == "Fetch.requestPaused") {
    on_request_paused(params, session);
  } else if (method == "Fetch.authRequired") {
    on_auth_required(params, session);
  } else if (method == "Runtime.bindingCalled") {
    on_binding_called(params, session);
  } else if (method == "Runtime.executionContextCreated") {
    const json context = params.value("context", json::object());
    const json aux = context.value("auxData", json::object());
    if (!context.contains("id") || !context["id"].is_number_integer()) return;
    const ExecutionContext created{aux.value("frameId", ""),
                                   context.value("name", "") == BRIDGE_WORLD_NAME && aux.value("type", "") == "isolated",
                                   aux.value("isDefault", false) && aux.value("type", "") == "default"};
    m_contexts[{session, context["id"].get<int>()}] = created;
    if (created.relay_world && session == m_session && created.frame == m_target_id)
      read_engine_hints(context["id"].get<int>(), context.value("origin", ""));
  } else if (method == "Runtime.executionContextDestroyed") {
    if (params.contains("executionContextId") && params["executionContextId"].is_number_integer())
      m_contexts.erase({session, params["executionContextId"].get<int>()});
  } else if (method == "Runtime.executionContextsCleared") {
    for (auto it = m_contexts.begin(); it != m_contexts.end();) {
      if (it->first.first == session)
        it = m_contexts.erase(it);
      else
        ++it;
    }
  } else if (method == "Page.frameNavigated") {
    on_frame_navigated(params, session);
  } else if (method == "Page.frameAttached") {
    const std::string id = params.value("frameId", "");
    if (!id.empty() && m_frame_parents.size() < 4096) m_frame_parents[id] = params.value("parentFrameId", "");
  } else if (method == "Page.frameDetached") {
    m_frames.erase(params.value("frameId", ""));
    m_frame_parents.erase(params.value("frameId", ""));
    m_frame_sessions_by_id.erase(params.value("frameId", ""));
  } else if (method == "Page.frameRequestedNavigation") {
    // Any session's: a frame of another site asks from its own.
    on_frame_requested_navigation(params, session);
  } else if (method == "Page.windowOpen") {
    window_open_requested(params);
  } else if (method == "Page.javascriptDialogOpening") {
    // The page's session tells of its frames' dialogs too.
    if (session == m_session) on_dialog_opening(params, session);
  } else if (method == "Page.documentOpened") {
    // document.open() has erased the listeners of the relay in that frame.
    const json frame = params.value("frame", json::object());
    if (auto relay = frame_context(frame.value("id", ""), true))
      send_on(relay->first, "Runtime.evaluate",
              {{"expression", std::string("globalThis[") + js_string_literal(BRIDGE_RESUME_NAME) + "]()"},
               {"contextId", relay->second},
               {"silent", true}});
  } else if (method == "Network.requestWillBeSent") {
    if (session == m_session) on_request_will_be_sent(params);
  } else if (method == "Network.responseReceived") {
    if (session == m_session) on_response_received(params);
  } else if (method == "Network.loadingFailed") {
    if (session == m_session) on_loading_failed(params);
  } else if (method == "Page.frameStoppedLoading") {
    if (session == m_session && params.value("frameId", "") == m_target_id) on_main_frame_stopped_loading();
  } else if (method == "Inspector.targetCrashed") {
    if (session == m_session) on_crashed();
  } else if (method == "Target.attachedToTarget") {
    m_app.target_attached(params, session);
  } else if (method == "Target.detachedFromTarget") {
    const std::string child = params.value("sessionId", "");
    m_app.m_sessions.erase(child);
    session_gone(child);
  }
}

RequestOrigin ShellWindow::request_origin(bool gesture, Requester requester) const {
  return shell::request_origin(WindowPages{m_committed_page, m_related, m_opener_page},
                               m_app.gestures().gesture_for(gesture), requester);
}

// The engine reports a renderer's request to navigate the main frame on
// the session of the renderer that asked: a frame of another site runs in
// a renderer of its own, attached as a session of its own. The page's own
// session speaks for the page only while every frame that renderer shows
// is one of the program's own pages (a frame of the same site but another
// origin shares the page's renderer).
Requester ShellWindow::requester_on(const std::string& session) const {
  if (session != m_session) return Requester::Unknown;
  const Context& context = m_app.context();
  for (const auto& [id, address] : m_frames) {
    if (id == m_target_id) continue;
    const auto on = m_frame_sessions_by_id.find(id);
    if (on == m_frame_sessions_by_id.end() || on->second != m_session) continue;
    const auto page = program_url(address, context);
    if (page && page->scheme() == "about") continue;
    if (!page || !context.is_own_page || !context.is_own_page(*page)) return Requester::Unknown;
  }
  return Requester::Page;
}

Requester ShellWindow::take_requested_navigation(const std::string& address) {
  const std::int64_t now = g_get_monotonic_time();
  std::erase_if(m_requested_navigations, [now](const RequestedNavigation& n) {
    return now - n.when_us > REQUESTED_NAVIGATION_SPAN_US || n.when_us > now;
  });
  const auto target = url::Url::parse(address);
  if (!target) return Requester::Unknown;
  const std::string href = target->href();
  for (auto it = m_requested_navigations.begin(); it != m_requested_navigations.end(); ++it) {
    if (it->address != href) continue;
    const Requester requester = it->requester;
    m_requested_navigations.erase(it);
    return requester;
  }
  return Requester::Unknown;
}

bool ShellWindow::recent_input() const {
  return m_last_input_us != 0 && g_get_monotonic_time() - m_last_input_us <= INPUT_SPAN_US;
}

// Every document request of every frame, and every request on the served
// origin, waits here. The main frame's go to the navigation handler; a
// sub-frame's follow the engine; the served origin is answered from the
// program's table and never reaches the network.
void ShellWindow::on_request_paused(const json& params, const std::string& session) {
  const std::string request_id = params.value("requestId", "");
  if (request_id.empty()) return;
  if (params.contains("responseStatusCode") || params.contains("responseErrorReason")) {
    on_response_paused(params, session);
    return;
  }
  const json request = params.value("request", json::object());
  const std::string address = request.value("url", "");
  const std::string type = params.value("resourceType", "");
  const auto engine_url = url::Url::parse(address);
  auto fail = [&]() { send_on(session, "Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}); };
  if (!engine_url) {
    fail();
    return;
  }
  const Context& context = m_app.context();
  const bool served = is_served_origin(*engine_url, context);
  const bool document = type == "Document";
  const bool main_frame = document && session == m_session && params.value("frameId", "") == m_target_id;
  const auto program = program_url(address, context);

  // The window's first page (the splash) stays in the engine's history
  // before the pages that follow it: a window whose page has one entry is
  // one the engine lets page script close, without asking the shell. Once
  // left, it is not shown again: going back to it leaves the window where
  // it is, as where the history starts after it.
  if (main_frame && !m_related && m_left_first_page && address == m_first_address) {
    fail();
    return;
  }
  if (main_frame && m_attributes.on_navigation) {
    bool allowed = false;
    try {
      // Who asked is known only from the renderer's report of it (a load
      // the program starts itself, or one nobody reported, acts for no
      // page).
      const Requester requester = take_requested_navigation(address);
      allowed = program && m_attributes.on_navigation(*program, request_origin(recent_input(), requester));
    } catch (...) {
      allowed = false;
    }
    if (m_gone) return;
    if (!allowed) {
      // Refused: nothing the window would load again.
      if (m_pending_address == address) m_pending_address.clear();
      fail();
      return;
    }
  }
  if (document && !m_related) decide_permissions(*engine_url, program);
  if (served) {
    serve_asset(session, request_id, *engine_url);
    return;
  }
  send_on(session, "Fetch.continueRequest", {{"requestId", request_id}});
}

// A document's answer, before the engine reads it: a document the program
// does not grant gets a Permissions-Policy that switches the powerful
// features off in it (and in its frames), so the engine refuses them itself
// without a prompt. Screen capture in particular has no per-origin
// permission in this engine: this is what keeps it from foreign pages.
void ShellWindow::on_response_paused(const json& params, const std::string& session) {
  const std::string request_id = params.value("requestId", "");
  // The main frame's answer has come (the engine may still drop it).
  if (session == m_session && params.value("frameId", "") == m_target_id &&
      params.value("resourceType", "") == "Document")
    m_answered_request = params.value("networkId", "");
  const json request = params.value("request", json::object());
  const bool granted = !m_related && grants_address(request.value("url", ""));
  if (params.contains("responseErrorReason")) {
    send_on(session, "Fetch.continueRequest", {{"requestId", request_id}});
    return;
  }
  // The window's page decides its frames' file choosers in this process
  // (its own and those of the frames of its site): sent before the
  // document is let go, so in force when it commits.
  if (session == m_session && !m_related && params.value("frameId", "") == m_target_id &&
      params.value("resourceType", "") == "Document")
    keep_file_choosers(session, !granted);
  json headers = json::array();
  if (params.contains("responseHeaders") && params["responseHeaders"].is_array()) {
    for (const auto& header : params["responseHeaders"]) {
      // A document not granted: its own policy gives way to the shell's. A
      // granted one keeps its own, and the shell's follows it (the later
      // entry of a feature counts).
      const std::string name = header.is_object() ? header.value("name", "") : std::string();
      if (!granted && (g_ascii_strcasecmp(name.c_str(), "permissions-policy") == 0 ||
                       g_ascii_strcasecmp(name.c_str(), "feature-policy") == 0))
        continue;
      headers.push_back(header);
    }
  }
  // A granted document keeps the powerful features to the granted origins:
  // a frame of another origin in it gets none of them, whatever its iframe
  // allows and however its own documents arrive (blob:, data:, srcdoc, a
  // service worker's answer), since a frame's policy never exceeds its
  // parent's.
  headers.push_back({{"name", "Permissions-Policy"},
                     {"value", granted ? granted_features_policy() : features_policy("()")}});
  json answer{{"requestId", request_id}, {"responseHeaders", headers}, {"responseCode", params.value("responseStatusCode", 200)}};
  if (params.contains("responseStatusText") && params["responseStatusText"].is_string() &&
      !params["responseStatusText"].get_ref<const std::string&>().empty())
    answer["responsePhrase"] = params["responseStatusText"];
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  send_on(session, "Fetch.continueResponse", std::move(answer), [weak, session, request_id](const Reply& reply) {
    // Never left waiting: without the policy rather than not at all. The
    // features stay denied by the browser's per-origin default.
    if (auto self = weak.lock(); self && !reply.ok)
      self->send_on(session, "Fetch.continueRequest", {{"requestId", request_id}});
  });
}

void ShellWindow::serve_asset(const std::string& session, const std::string& request_id, const url::Url& engine_url) {
  const Context& context = m_app.context();
  if (!context.serve_asset) {
    send_on(session, "Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "FileNotFound"}});
    return;
  }
  AssetResponse response;
  try {
    response = context.serve_asset(engine_url.path());
  } catch (...) {
    send_on(session, "Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}});
    return;
  }
  gchar* body = g_base64_encode(reinterpret_cast<const guchar*>(response.body.data()), response.body.size());
  json headers = json::array();
  if (!response.content_type.empty()) headers.push_back({{"name", "Content-Type"}, {"value", response.content_type}});
  headers.push_back({{"name", "Cache-Control"}, {"value", "no-store"}});
  send_on(session, "Fetch.fulfillRequest",
          {{"requestId", request_id}, {"responseCode", 200}, {"responseHeaders", headers}, {"body", body}});
  g_free(body);
}

// Permissions are the engine's per origin: before a document of an origin
// loads in the main window, the program's handlers say whether that origin
// gets everything it asks for. Every origin not granted is denied without a
// prompt (the browser's default, set at start).
void ShellWindow::decide_permissions(const url::Url& engine_url, const std::optional<url::Url>& program) {
  if (!m_engine || !m_engine->has_permission_handlers() || !program) return;
  const std::string scheme(engine_url.scheme());
  if (scheme != "http" && scheme != "https") return;
  const std::string origin = origin_of(engine_url);
  if (m_permission_origins.count(origin)) return;
  const bool granted = m_engine->permissions_granted(program->href());
  m_permission_origins[origin] = granted;
  if (!granted) return;
  ProtocolClient* c = m_app.client();
  if (!c) return;
  m_app.grant_every_permission(origin);
  for (const char* name : {"camera", "microphone", "notifications", "display-capture", "geolocation",
                           "clipboard-read", "clipboard-write", "screen-wake-lock", "keyboard-lock",
                           "pointer-lock"}) {
    c->send("Browser.setPermission", {{"permission", {{"name", name}}}, {"setting", "granted"}, {"origin", origin}});
  }
}

std::string ShellWindow::granted_features_policy() {
  // The program's origins are decided now, so that a frame of one of them
  // in this document is named (its own request comes later).
  const Context& context = m_app.context();
  for (const std::string& origin : context.granted_origins) {
    if (m_permission_origins.count(origin)) continue;
    if (const auto address = url::Url::parse(origin + "/"))
      decide_permissions(*address, program_url(address->href(), context));
  }
  std::string allowlist = "(self";
  for (const auto& [origin, granted] : m_permission_origins) {
    if (granted) allowlist += " " + js_string_literal(origin);
  }
  return features_policy(allowlist + ")");
}

// The browser keeps the file choosers of a session's frames to itself (the
// shell is told of each and answers none: no file is chosen), or lets them
// open.
void ShellWindow::keep_file_choosers(const std::string& session, bool keep) {
  auto found = m_choosers_kept.find(session);
  if (found != m_choosers_kept.end() && found->second == keep) return;
  if (m_choosers_kept.size() > 4096) m_choosers_kept.clear();
  m_choosers_kept[session] = keep;
  send_on(session, "Page.setInterceptFileChooserDialog", {{"enabled", keep}});
}

bool ShellWindow::grants_address(const std::string& address) const {
  const auto parsed = url::Url::parse(address);
  if (!parsed) return false;
  const auto found = m_permission_origins.find(origin_of(*parsed));
  return found != m_permission_origins.end() && found->second;
}

void ShellWindow::on_frame_navigated(const json& params, const std::string& session) {
  const json frame = params.value("frame", json::object());
  const std::string id = frame.value("id", "");
  const std::string address = frame.value("url", "") + frame.value("urlFragment", "");
  if (id.empty()) return;
  m_frames[id] = address;
  if (m_frame_sessions_by_id.size() < 4096 || m_frame_sessions_by_id.count(id)) m_frame_sessions_by_id[id] = session;
  if (session != m_session || id != m_target_id || frame.contains("parentId")) return;
  // An engine error page (a failed load) is no page of the window: the
  // window keeps the page it had, as far as the program is concerned.
  if (frame.contains("unreachableUrl")) return;
  m_main_address = address;
  if (!m_first_address.empty() && address != m_first_address) m_left_first_page = true;
  m_pending_address.clear();
  m_program_ask_unseen = false;
  ++m_renderer_check;
  m_committed_page = program_url(address, m_app.context());
  m_first_commit_done = true;
  report_page_load(PageLoadPhase::Started);
}

// The first page has loaded (its mark in it): the engine paints it and
// keeps it on screen until a load the routines start has committed, so they
// need not wait any longer. (Left while it still loads, its renderer was
// seen to stay alive beside the service's.) Run from the event loop, after
// the load's event.
void ShellWindow::first_page_loaded() {
  if (m_first_page_shown || !m_ready) return;
  m_app.post([weak = weak_from_this()]() {
    if (auto self = weak.lock()) self->first_page_shown();
  });
}

void ShellWindow::report_page_load(PageLoadPhase phase) {
  if (!m_attributes.on_page_load || !m_committed_page) return;
  try {
    m_attributes.on_page_load(*this, *m_committed_page, phase);
  } catch (...) {
  }
}

// A renderer asked to navigate the main frame (reported on that renderer's
// session, see requester_on). An http or https address is the navigation
// handler's when its request shows (on_request_paused), which then knows
// who asked; any other scheme (mailto:, tel:, the deep-link scheme) the
// engine does not load through the network: it is the handler's to hand
// out here, and the engine itself neither prompts nor launches for it. A
// person asked when the window had input just before, whatever the kind of
// navigation: a click's script may navigate as a link would.
void ShellWindow::on_frame_requested_navigation(const json& params, const std::string& session) {
  if (params.value("frameId", "") != m_target_id) return;
  if (params.value("disposition", "currentTab") != "currentTab") return;
  const auto target = url::Url::parse(params.value("url", ""));
  if (!target) return;
  const Requester requester = requester_on(session);
  const std::string_view scheme = target->scheme();
  if (scheme == "http" || scheme == "https") {
    if (m_requested_navigations.size() >= MAX_REQUESTED_NAVIGATIONS) m_requested_navigations.pop_front();
    m_requested_navigations.push_back(RequestedNavigation{target->href(), requester, g_get_monotonic_time()});
    return;
  }
  if (scheme == "javascript") return;
  if (!m_attributes.on_navigation) return;
  bool allowed = false;
  try {
    allowed = m_attributes.on_navigation(*target, request_origin(recent_input(), requester));
  } catch (...) {
    allowed = false;
  }
  if (!allowed && is_web_scheme(scheme)) send("Page.stopLoading");
}

void ShellWindow::on_request_will_be_sent(const json& params) {
  if (params.value("type", "") != "Document" || params.value("frameId", "") != m_target_id) return;
  const std::string id = params.value("requestId", "");
  const json request = params.value("request", json::object());
  if (id.empty()) return;
  m_pending_address = request.value("url", "");
  m_program_ask_unseen = false;
  ++m_renderer_check;
  if (m_main_requests.size() > 32) m_main_requests.clear();
  m_main_requests[id] = request.value("url", "");
  m_main_load_failed = false;
}

void ShellWindow::on_response_received(const json& params) {
  if (params.value("type", "") != "Document" || params.value("frameId", "") != m_target_id) return;
  m_answered_request = params.value("requestId", "");
  const json response = params.value("response", json::object());
  const int status = response.value("status", 0);
  // A main-frame answer with a server error (5xx) is a failed load: the
  // handlers may put their own page in place of the error body. Other
  // statuses (a 404 among them) are the site's own answer and stay.
  if (status > 0 && is_failed_load_status(static_cast<std::uint32_t>(status))) {
    const auto program = program_url(response.value("url", ""), m_app.context());
    main_load_failed(program ? program->href() : response.value("url", ""), engine::WebErrorStatus::Unknown);
  }
}

void ShellWindow::on_loading_failed(const json& params) {
  auto found = m_main_requests.find(params.value("requestId", ""));
  if (found == m_main_requests.end()) return;
  const std::string address = found->second;
  const bool answered = found->first == m_answered_request;
  m_main_requests.erase(found);
  // A load the renderer's end cancelled is still the one to start again;
  // one that failed is over.
  const bool canceled = params.value("canceled", false);
  if (address == m_pending_address && !canceled) m_pending_address.clear();
  // An authentication challenge ends the request so, whether the engine
  // asks the person for credentials or the challenge was cancelled: the
  // server's unauthorised answer is then the page, as any 4xx answer stays.
  if (params.value("errorText", "") == "net::ERR_INVALID_AUTH_CREDENTIALS") return;
  const auto status = web_error_status_for(params.value("errorText", ""), canceled);
  const auto program = program_url(address, m_app.context());
  main_load_failed(program ? program->href() : address, status);
  if (!m_gone && canceled && answered && address == m_pending_address) check_renderer_alive();
}

// The engine dropped the main frame's load after its answer had come, and
// started nothing in its place. That is what a download or an answer
// without content does, and also what a commit into a renderer that has
// just been killed does, which the browser does not always report as the
// page's crash (a renderer killed while the load waits for its answer): the
// page's renderer is asked for a trivial answer, and one that gives none in
// time has ended, as a reported crash would have said.
void ShellWindow::check_renderer_alive() {
  const std::uint64_t check = ++m_renderer_check;
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  send("Runtime.evaluate", {{"expression", "0"}, {"silent", true}, {"returnByValue", true}},
       [weak, check](const Reply& reply) {
         auto self = weak.lock();
         if (self && reply.ok && self->m_renderer_check == check) ++self->m_renderer_check;
       });
  (void)m_app.run_after(RENDERER_ANSWER_WAIT, [weak, check]() {
    auto self = weak.lock();
    if (!self || self->m_gone || self->m_renderer_check != check) return;
    self->on_crashed();
  });
}

void ShellWindow::main_load_failed(const std::string& program_address, engine::WebErrorStatus status) {
  m_main_load_failed = true;
  if (m_engine && !m_related) (void)m_engine->navigation_failed(program_address, status);
}

void ShellWindow::on_main_frame_stopped_loading() {
  if (m_first_commit_done) first_page_loaded();
  const bool failed = std::exchange(m_main_load_failed, false);
  if (!failed && m_engine && !m_related && m_first_commit_done) m_engine->navigation_succeeded();
  report_page_load(PageLoadPhase::Finished);
}

// The renderer behind the window's page has ended: the portable rule says
// whether the page is loaded again or its load counts as failed (a loop).
void ShellWindow::on_crashed() {
  ++m_renderer_check;
  ProcessEnd end;
  end.popup = m_related;
  // A load under way is what the window was showing next: it starts again
  // (the splash committed first is no page to reload).
  end.committed = m_committed_page.has_value() && m_pending_address.empty();
  end.has_address = !m_pending_address.empty() || m_committed_page.has_value();
  switch (after_process_end(m_crash_loop, end, CrashLoop::Clock::now())) {
    case ProcessEndAction::Nothing:
      return;
    case ProcessEndAction::ReportFailedLoad: {
      const std::string page = m_committed_page ? m_committed_page->href() : m_pending_address;
      if (m_engine) (void)m_engine->navigation_failed(page, engine::WebErrorStatus::UnexpectedError);
      return;
    }
    case ProcessEndAction::LoadAgain:
      if (!m_pending_address.empty()) send("Page.navigate", {{"url", m_pending_address}});
      return;
    case ProcessEndAction::Reload:
      send("Page.reload");
      return;
  }
}

// ---- Bridge ----------------------------------------------------------------

void ShellWindow::on_binding_called(const json& params, const std::string& session) {
  if (params.value("name", "") != BRIDGE_BINDING_NAME) return;
  if (!params.contains("executionContextId") || !params["executionContextId"].is_number_integer()) return;
  const int context_id = params["executionContextId"].get<int>();
  auto found = m_contexts.find({session, context_id});
  // Only the relay's world has the binding; the browser names the context.
  if (found == m_contexts.end() || !found->second.relay_world) return;
  const std::string frame_id = found->second.frame;
  const RelayMessage message = parse_relay_message(params.value("payload", ""));
  if (std::holds_alternative<InputNote>(message)) {
    (void)m_app.gestures().note_input();
    m_last_input_us = g_get_monotonic_time();
    return;
  }
  if (const auto* page = std::get_if<PageFullScreen>(&message)) {
    if (session == m_session && frame_id == m_target_id) {
      // The window may have gone full screen before the page's word came:
      // it reports what it had before.
      if (page->on && !m_page_fullscreen && m_bounds.state == "fullscreen" && m_have_before_fullscreen)
        m_bounds = m_before_fullscreen;
      m_page_fullscreen = page->on;
      if (!page->on) poll_bounds();
    }
    return;
  }
  if (std::holds_alternative<LeaveFullScreen>(message)) {
    // Only the window's top frame, in the shell's world, says so.
    if (session == m_session && frame_id == m_target_id && m_bounds.state == "fullscreen") (void)set_fullscreen(false);
    return;
  }
  if (std::holds_alternative<PrintRequest>(message)) {
    print_frame(session, context_id);
    return;
  }
  if (const auto* edit = std::get_if<EditCommand>(&message)) {
    edit_in_frame(session, edit->op);
    return;
  }
  if (const auto* show = std::get_if<NotificationShow>(&message)) {
    PageNotification page{m_label, session, context_id, show->id};
    if (notifications_granted(session, frame_id))
      m_app.notifications().show(std::move(page), show->title, show->body);
    else
      notification_event(session, context_id, json{{"id", show->id}, {"type", "error"}}.dump());
    return;
  }
  if (const auto* closed = std::get_if<NotificationClose>(&message)) {
    m_app.notifications().close(PageNotification{m_label, session, context_id, closed->id});
    return;
  }
  if (const auto* error = std::get_if<PageCallError>(&message)) {
    reply_to_call(session, context_id, reply_error(error->id, error->message));
    return;
  }
  const auto* call = std::get_if<PageCall>(&message);
  if (!call) return;

  const shell::Context& shell_context = m_app.context();
  auto frame = m_frames.find(frame_id);
  auto context_of = [&](const std::string& engine_address) {
    const auto parsed = program_url(engine_address, shell_context);
    if (!parsed) return CallContext::remote(engine_address);
    return call_context_for(*parsed, shell_context.asset_scheme, shell_context.asset_host);
  };
  // A frame the browser has not told us about yet gets no context any grant
  // matches.
  CallContext context = CallContext::remote(std::string());
  if (frame != m_frames.end()) {
    context = context_of(frame->second);
    const bool top = session == m_session && frame_id == m_target_id;
    if (!top) {
      auto top_frame = m_frames.find(m_target_id);
      context = context.within(top_frame != m_frames.end() ? context_of(top_frame->second) : CallContext::remote(""));
    }
  }
  const BridgeReply reply =
      call->args_fault != JsonFault::None
          ? m_app.dispatcher().refuse_arguments(m_label, m_label, context, call->command, call->args_fault)
          : m_app.dispatcher().dispatch(m_label, m_label, context, call->command, call->args.dump());
  if (m_gone) return;
  if (!reply.ok) {
    reply_to_call(session, context_id, reply_error(call->id, reply.json));
    return;
  }
  json value = parse_bounded(reply.json);
  if (value.is_discarded()) value = nullptr;
  reply_to_call(session, context_id, reply_value(call->id, value));
}

// A frame's notification is shown as the engine would show it: when the
// frame's origin holds the permission (decided for the main window's
// documents, decide_permissions) and the window's page is one the
// permission handlers grant.
bool ShellWindow::notifications_granted(const std::string& session, const std::string& frame_id) const {
  if (m_related || !m_engine || !m_committed_page) return false;
  if (!owns_session(session)) return false;
  const auto frame = m_frames.find(frame_id);
  if (frame == m_frames.end() || !grants_address(frame->second)) return false;
  return m_engine->permissions_granted(m_committed_page->href());
}

void ShellWindow::notification_event(const std::string& session, int context_id, const std::string& event) {
  deliver(session, context_id, NOTIFICATION_DELIVER_NAME, event);
}

void ShellWindow::reply_to_call(const std::string& session, int context_id, const std::string& reply) {
  deliver(session, context_id, BRIDGE_DELIVER_NAME, reply);
}

// Hands `message` to the page script's receiver `receiver` in the script
// world `context_id`.
void ShellWindow::deliver(const std::string& session, int context_id, std::string_view receiver,
                          const std::string& message) {
  if (m_gone) return;
  send_on(session, "Runtime.evaluate",
          {{"expression", "globalThis[" + js_string_literal(receiver) + "](" + js_string_literal(message) + ")"},
           {"contextId", context_id},
           {"silent", true}});
}

// A script dialog (alert, confirm, prompt, the leave-page question) that a
// page of this window asks for: the engine shows it unless the window's rule
// refuses it; a refused one answers as if the person had dismissed it (the
// leave-page question as if they had chosen to leave).
void ShellWindow::on_dialog_opening(const json& params, const std::string& session) {
  if (m_dialogs.allow(m_visible, m_app.gestures().latest())) return;
  const bool leave = params.value("type", "") == "beforeunload";
  send_on(session, "Page.handleJavaScriptDialog", {{"accept", leave}});
}

// An HTTP authentication challenge of any request of the window's frames
// (the Fetch patterns pause them all): the engine's credentials dialog, or
// the challenge cancelled, which ends the request with the server's
// unauthorised answer (auth_decision.h). The browser names the frame that
// asked: its document decides, with the challenging origin and the
// window's page. (The browser itself asks nothing for a frame or a
// subresource of another origin than the top page's; a top page's own
// subresources it would ask for, a foreign page's included.)
void ShellWindow::on_auth_required(const json& params, const std::string& session) {
  const std::string request_id = params.value("requestId", "");
  if (request_id.empty()) return;
  const Context& context = m_app.context();
  const json challenge_info = params.value("authChallenge", json::object());
  AuthChallenge challenge;
  challenge.for_proxy = challenge_info.value("source", "") == "Proxy";
  challenge.challenger = program_url(params.value("request", json::object()).value("url", ""), context);
  const std::string* document = frame_address(params.value("frameId", ""));
  if (document)
    challenge.requester = program_url(*document, context);
  else
    challenge.requester_known = false;
  const AuthWindow window{m_visible, m_related, m_committed_page};
  const bool show = owns_session(session) &&
                    decide_authentication(challenge, window, context.is_own_page, m_dialogs,
                                          m_app.gestures().latest()) == AuthDecision::ShowDialog;
  send_on(session, "Fetch.continueWithAuth",
          {{"requestId", request_id}, {"authChallengeResponse", {{"response", show ? "Default" : "CancelAuth"}}}});
}

// A frame's print(), which its page script handed to the shell: the print
// dialog shows when the window's rule allows one now, whichever of its
// frames asks, and for that frame. The shell's own world prints, where
// print() is the engine's own.
void ShellWindow::print_frame(const std::string& session, int context_id) {
  if (!m_dialogs.allow(m_visible, m_app.gestures().latest())) return;
  send_on(session, "Runtime.evaluate", {{"expression", "print()"}, {"contextId", context_id}, {"silent", true}});
}

// An item of the shell's context menu, which a person chose just now: the
// engine carries it out as the key press it stands for (Ctrl with X, C, V
// or A), in the frame that has the focus, as if the person had pressed it;
// so a paste reads the clipboard only at a person's word.
void ShellWindow::edit_in_frame(const std::string& session, const std::string& op) {
  if (!recent_input()) return;
  struct Key {
    const char* op;
    const char* key;
    const char* code;
    int key_code;
  };
  static constexpr Key KEYS[] = {
      {"cut", "x", "KeyX", 88}, {"copy", "c", "KeyC", 67}, {"paste", "v", "KeyV", 86}, {"selectAll", "a", "KeyA", 65}};
  for (const Key& k : KEYS) {
    if (op != k.op) continue;
    constexpr int CTRL = 2;
    json press{{"type", "rawKeyDown"}, {"modifiers", CTRL}, {"key", k.key}, {"code", k.code},
               {"windowsVirtualKeyCode", k.key_code}, {"nativeVirtualKeyCode", k.key_code},
               {"commands", json::array({k.op})}};
    send_on(session, "Input.dispatchKeyEvent", press);
    press["type"] = "keyUp";
    press.erase("commands");
    send_on(session, "Input.dispatchKeyEvent", std::move(press));
  }
}

// ---- New windows -----------------------------------------------------------

std::optional<std::pair<std::string, int>> ShellWindow::frame_context(const std::string& frame, bool relay) const {
  std::optional<std::pair<std::string, int>> found;
  if (frame.empty()) return found;
  for (const auto& [key, context] : m_contexts) {
    if (context.frame != frame || (relay ? !context.relay_world : !context.page_world)) continue;
    if (!found || (found->first == key.first && found->second < key.second)) found = key;
  }
  return found;
}

void ShellWindow::tell_open_refused(const std::string& frame, std::function<void()> then) {
  if (const auto page = frame_context(frame, false)) {
    const std::string expression = std::string("(() => { const refused = globalThis[") +
                                   js_string_literal(OPEN_REFUSED_NAME) +
                                   "]; if (typeof refused === \"function\") refused(); })()";
    // Not waited for: the frame's renderer takes it while its window.open
    // waits, and the browser passes it on before it lets the refused window
    // run, which `then` asks for next. (Should it come late, the page holds
    // a window that closes at once: the decision stands either way.) A
    // round trip here would hold the page's script that much longer for
    // every window it opens.
    send_on(page->first, "Runtime.evaluate",
            {{"expression", expression}, {"contextId", page->second}, {"silent", true}});
  }
  then();
}

void ShellWindow::window_open_requested(const json& params) {
  OpenRequest request;
  request.url = params.value("url", "");
  request.user_gesture = params.value("userGesture", false);
  if (params.contains("windowFeatures") && params["windowFeatures"].is_array()) {
    for (const auto& feature : params["windowFeatures"])
      if (feature.is_string()) request.features.push_back(feature.get<std::string>());
  }
  if (m_open_requests.size() >= MAX_OPEN_REQUESTS) m_open_requests.erase(m_open_requests.begin());
  m_open_requests.push_back(std::move(request));
}

void ShellWindow::new_window_target(const std::string& session, const json& target_info) {
  const std::string target_id = target_info.value("targetId", "");
  ProtocolClient* c = m_app.client();
  if (!c) return;
  const std::string opener_frame = target_info.value("openerFrameId", "");
  // The page's window.open waits until the target runs: it learns of the
  // refusal first, and answers null.
  bool loads = false;  // its first address goes through the network
  auto refuse = [&]() {
    ShellApp* app = &m_app;
    tell_open_refused(opener_frame,
                      [app, session, target_id, loads]() { app->refuse_target(session, target_id, loads); });
  };
  OpenRequest request;
  if (!m_open_requests.empty()) {
    request = std::move(m_open_requests.front());
    m_open_requests.erase(m_open_requests.begin());
  } else {
    request.url = target_info.value("url", "");
  }
  if (!m_attributes.on_new_window || m_gone) {
    refuse();
    return;
  }
  const std::string text = request.url.empty() ? "about:blank" : request.url;
  const auto requested = program_url(text, m_app.context());
  if (!requested) {
    refuse();
    return;
  }
  if (const auto engine_url = url::Url::parse(text))
    loads = engine_url->scheme() == "http" || engine_url->scheme() == "https";
  auto pending = std::make_shared<PendingTarget>(PendingTarget{session, target_id});
  m_app.m_pending_targets[session] = pending;
  NewWindowFeatures features;
  read_features(request.features, features);
  features.environment.handle = pending;
  features.origin = request_origin(request.user_gesture);
  // The request acts for the frame that made it, as the browser names it:
  // the window's page only when its top frame asked; a sub-frame's own
  // document otherwise, and no page at all when the frame is unknown.
  if (opener_frame != m_target_id) {
    const std::string* address = opener_frame.empty() ? nullptr : frame_address(opener_frame);
    features.origin.page = address ? program_url(*address, m_app.context()) : std::nullopt;
  }
  // The pop-up acts for the same page as its request did.
  const std::optional<url::Url> acts_for = features.origin.page;
  NewWindowDecision decision;
  try {
    decision = m_attributes.on_new_window(*requested, std::move(features));
  } catch (...) {
    decision = NewWindowDecision::refuse();
  }
  const bool still_pending = m_app.m_pending_targets.erase(session) > 0;
  auto popup = decision.window ? m_app.find_window(decision.window->label()) : nullptr;
  if (decision.kind != NewWindowDecision::Kind::UseWindow || !popup || popup.get() != decision.window.get() ||
      popup->target_id() != target_id) {
    if (popup && popup->target_id() != target_id) (void)popup->close();
    if (still_pending || !popup || popup->target_id() != target_id) refuse();
    return;
  }
  popup->set_opener_page(acts_for);
}

// ---- Engine view's side ----------------------------------------------------

Status ShellWindow::navigate(const url::Url& target) {
  if (m_gone) return gone();
  // While the browser starts again the window has no page to load into:
  // the page it comes back on is the one asked for last.
  if (m_restarting) {
    m_restore_page = target;
    return {};
  }
  if (!m_start.navigate(target)) return {};
  return load(target);
}

Status ShellWindow::engine_navigate(const url::Url& target) {
  if (m_gone) return gone();
  const auto instead = m_start.engine_load();
  return load(instead ? *instead : target);
}

Status ShellWindow::load(const url::Url& target) {
  if (m_gone) return gone();
  const std::string address = engine_address(target, m_app.context());
  const std::string_view scheme = target.scheme();
  const bool through_network = scheme == "http" || scheme == "https" || address.rfind("http", 0) == 0;
  if (!through_network) {
    // The engine never sees a navigation the handler would cancel: those
    // that do not go through the network are decided here.
    if (m_attributes.on_navigation) {
      bool allowed = false;
      try {
        allowed = m_attributes.on_navigation(target, request_origin(false));
      } catch (...) {
        allowed = false;
      }
      if (!allowed) return {};
    }
    if (!is_web_scheme(scheme)) return {};
  }
  if (!m_related) {
    m_program_asked = target;
    m_program_ask_unseen = true;
  }
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  // The first navigation of a window goes before anything waits for it.
  if (m_session.empty()) {
    m_waiting.push_back([weak, address]() {
      if (auto self = weak.lock()) self->send("Page.navigate", {{"url", address}});
    });
    return {};
  }
  send("Page.navigate", {{"url", address}});
  return {};
}

std::string ShellWindow::current_address() const {
  return m_committed_page ? m_committed_page->href() : std::string();
}

std::string ShellWindow::user_agent() const { return m_user_agent.empty() ? m_app.engine_user_agent() : m_user_agent; }

void ShellWindow::set_user_agent(std::string user_agent) {
  m_user_agent = std::move(user_agent);
  apply_user_agent();
}

void ShellWindow::apply_user_agent() {
  const json agent = user_agent_params();
  if (agent.is_null()) return;
  send("Emulation.setUserAgentOverride", agent);
  for (const std::string& session : m_frame_sessions) send_on(session, "Emulation.setUserAgentOverride", agent);
}

// The engine's client hints, read in the shell's world of the window's top
// frame before any override (an override without them leaves them out):
// the brands and versions that the override keeps, with its products added.
// Only a secure page has them: the first page of the shell's own, or the
// next secure one.
void ShellWindow::read_engine_hints(int context_id, const std::string& origin) {
  if (m_related || m_reading_hints || !m_engine_hints.is_null() || !m_user_agent.empty()) return;
  const std::string& asset = m_app.context().asset_host;
  if (origin.rfind("https://", 0) != 0 && (asset.empty() || origin != "http://" + asset)) return;
  m_reading_hints = true;
  static constexpr const char* READ =
      "(async () => { const d = navigator.userAgentData; if (!d) return null;"
      " const h = await d.getHighEntropyValues(['architecture', 'bitness', 'model', 'platformVersion',"
      " 'fullVersionList', 'wow64']);"
      " return {brands: d.brands, mobile: d.mobile, platform: d.platform, architecture: h.architecture,"
      " bitness: h.bitness, model: h.model, platformVersion: h.platformVersion,"
      " fullVersionList: h.fullVersionList, wow64: h.wow64}; })()";
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  send("Runtime.evaluate",
       {{"expression", READ}, {"contextId", context_id}, {"awaitPromise", true}, {"returnByValue", true},
        {"silent", true}},
       [weak](const Reply& reply) {
         auto self = weak.lock();
         if (!self) return;
         self->m_reading_hints = false;
         if (!reply.ok || !reply.result.contains("result") || !reply.result["result"].is_object()) return;
         const json value = reply.result["result"].value("value", json());
         if (!value.is_object() || !value.contains("brands") || !value["brands"].is_array() ||
             value["brands"].empty())
           return;
         self->m_engine_hints = value;
         self->apply_user_agent();
       });
}

json ShellWindow::user_agent_params() const {
  if (m_user_agent.empty()) return nullptr;
  json agent{{"userAgent", m_user_agent}};
  // The products the override adds after the engine's own user agent
  // ("VelmoriaDesktop/1.1.0") are brands of the client hints too.
  const std::string& engine = m_app.engine_user_agent();
  if (!m_engine_hints.is_object() || engine.empty() || m_user_agent.rfind(engine, 0) != 0) return agent;
  json brands = m_engine_hints.value("brands", json::array());
  json full = m_engine_hints.value("fullVersionList", json::array());
  if (!full.is_array()) full = json::array();
  gchar** products = g_strsplit(m_user_agent.substr(engine.size()).c_str(), " ", -1);
  for (gchar** product = products; *product; ++product) {
    const std::string text = *product;
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) continue;
    const json brand{{"brand", text.substr(0, slash)}, {"version", text.substr(slash + 1)}};
    brands.push_back(brand);
    full.push_back(brand);
  }
  g_strfreev(products);
  auto text = [&](const char* key) {
    const auto found = m_engine_hints.find(key);
    return found != m_engine_hints.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  auto flag = [&](const char* key) {
    const auto found = m_engine_hints.find(key);
    return found != m_engine_hints.end() && found->is_boolean() && found->get<bool>();
  };
  agent["userAgentMetadata"] = {{"brands", brands},
                                {"fullVersionList", full},
                                {"platform", text("platform")},
                                {"platformVersion", text("platformVersion")},
                                {"architecture", text("architecture")},
                                {"model", text("model")},
                                {"mobile", flag("mobile")},
                                {"bitness", text("bitness")},
                                {"wow64", flag("wow64")}};
  return agent;
}

void ShellWindow::set_browser_keys(bool enabled) {
  m_browser_keys = enabled;
  update_adjustments();
}

void ShellWindow::update_adjustments() {
  if (m_session.empty()) return;
  const MenuRule* rule = m_engine && m_engine->menu_rule() ? &*m_engine->menu_rule() : nullptr;
  for (const auto& [session, identifier] : m_adjustment_scripts)
    send_on(session, "Page.removeScriptToEvaluateOnNewDocument", {{"identifier", identifier}});
  m_adjustment_scripts.clear();
  if (!rule && m_browser_keys) return;
  const std::string source = page_adjustments_script(rule, m_browser_keys);
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  const std::string session = m_session;
  send_on(session, "Page.addScriptToEvaluateOnNewDocument", {{"source", source}, {"worldName", BRIDGE_WORLD_NAME}},
          [weak, session](const Reply& reply) {
            auto self = weak.lock();
            if (self && reply.ok && reply.result.contains("identifier") && reply.result["identifier"].is_string())
              self->m_adjustment_scripts.emplace_back(session, reply.result["identifier"].get<std::string>());
          });
}

Status ShellWindow::with_webview(std::function<void(engine::Controller&)> routine) {
  if (m_gone || !routine) return gone();
  m_start.routine_accepted();
  if (!m_ready || !m_first_page_shown) {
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
    if (!self || self->m_gone || !self->m_engine) return;
    try {
      routine(*self->m_engine);
    } catch (...) {
    }
    // A navigation the routine did not take in place of its own load goes
    // now that the engine is set up.
    if (auto waiting = self->m_start.routine_done(); waiting && !self->m_gone) (void)self->load(*waiting);
  });
}

void ShellWindow::on_window_event(WindowEventHandler handler) {
  if (handler) m_event_handlers.push_back(std::move(handler));
}

void ShellWindow::emit_window_event(const WindowEvent& event) {
  auto keep = shared_from_this();
  const auto handlers = m_event_handlers;
  for (const auto& handler : handlers) {
    try {
      handler(*this, event);
    } catch (...) {
    }
  }
}

// ---- Window operations -----------------------------------------------------

void ShellWindow::apply_bounds(const json& bounds) {
  if (!bounds.is_object()) return;
  // A page's full screen is the page's: the window goes on reporting the
  // place, size and state it had before, until the window has left it.
  if (m_page_fullscreen) return;
  WindowBounds next = m_bounds;
  next.left = bounds.value("left", next.left);
  next.top = bounds.value("top", next.top);
  next.width = bounds.value("width", next.width);
  next.height = bounds.value("height", next.height);
  next.state = bounds.value("windowState", next.state);
  const bool had = m_have_bounds;
  const WindowBounds before = m_bounds;
  if (next.state == "fullscreen" && before.state != "fullscreen") {
    m_before_fullscreen = before;
    m_have_before_fullscreen = had;
  }
  m_bounds = next;
  m_have_bounds = true;
  if (next.state == "normal" && next.width > 0 && next.height > 0) {
    m_normal_bounds = next;
    m_have_normal_bounds = true;
  }
  if (!had || m_settling) return;
  if (next.width != before.width || next.height != before.height)
    queue_window_event(WindowEvent{WindowEvent::Kind::Resized, PhysicalSize{next.width, next.height}, {}});
  if (next.left != before.left || next.top != before.top)
    queue_window_event(WindowEvent{WindowEvent::Kind::Moved, {}, PhysicalPosition{next.left, next.top}});
}

// A change found by looking at the window reaches the listeners from the
// event loop, never inside the call that looked: a getter looks too, and a
// listener may call one while it holds a lock of its own (the window-state
// component does, on a close), which the change's listener then waits for.
void ShellWindow::queue_window_event(const WindowEvent& event) {
  m_app.post([weak = weak_from_this(), event]() {
    if (auto self = weak.lock(); self && !self->m_gone) self->emit_window_event(event);
  });
}

void ShellWindow::find_x_window() {
  if (m_x_window || m_gone || m_app.on_wayland()) return;
  m_x_window = m_app.unclaimed_x_window(*this);
  if (!m_x_window) return;
  m_app.watch_x_window(m_x_window);
  // The instance as the class: the program's name, not the browser's
  // rendering of the window's start address.
  (void)m_app.x11().set_class(m_x_window, m_app.window_class(), m_app.window_class());
  (void)m_app.x11().place_by_frame(m_x_window);
  // What was asked of the window before it was found.
  if (!m_decorated) (void)m_app.x11().set_decorations(m_x_window, false);
  if (!m_visible) (void)m_app.x11().withdraw(m_x_window);
  if (m_attributes.min_inner_size) {
    const double scale = m_app.device_scale();
    (void)m_app.x11().set_min_size(m_x_window, to_device_size(m_attributes.min_inner_size->width, scale),
                                   to_device_size(m_attributes.min_inner_size->height, scale));
  }
  keep_title();
}

// The browser titles its window after the page; the window's title is the
// shell's (its attribute or set_title), put back whenever the page changes it.
void ShellWindow::keep_title() {
  if (!m_x_window || m_attributes.title.empty()) return;
  if (!m_app.x11().has_title(m_x_window, m_attributes.title))
    (void)m_app.x11().set_title(m_x_window, m_attributes.title);
}

void ShellWindow::poll_bounds() {
  find_x_window();
  if (m_gone) return;
  // The window manager's view where there is one: the state it shows, the
  // page area's size and the frame's place.
  if (m_x_window) {
    auto state = m_app.x11().state(m_x_window);
    if (state) {
      const XWindowState& x = state.value();
      json bounds{{"left", x.x - x.frame_left}, {"top", x.y - x.frame_top}, {"width", x.width}, {"height", x.height}};
      bounds["windowState"] = x.minimized    ? "minimized"
                              : x.fullscreen ? "fullscreen"
                              : x.maximized  ? "maximized"
                                             : "normal";
      // A minimised window keeps the geometry it had.
      if (x.minimized || !x.mapped) bounds = json{{"windowState", bounds["windowState"]}};
      apply_bounds(bounds);
      if (x.mapped && !m_until_mapped.empty()) run_until_mapped();
      // Without the window manager's frame the window's own border resizes it.
      const bool border = !m_decorated && m_attributes.resizable && x.mapped && !x.minimized && !x.maximized &&
                          !x.fullscreen;
      (void)m_app.x11().set_resize_border(m_x_window, border, x.width, x.height);
      return;
    }
  }
  if (!m_window_id || m_poll_in_flight) return;
  m_poll_in_flight = true;
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  send("Browser.getWindowBounds", {{"windowId", *m_window_id}}, [weak](const Reply& reply) {
    auto self = weak.lock();
    if (!self) return;
    self->m_poll_in_flight = false;
    if (reply.ok && reply.result.contains("bounds") && !self->m_x_window)
      self->apply_bounds(device_bounds(reply.result["bounds"], self->m_app.device_scale()));
  });
}

void ShellWindow::set_bounds(json bounds) {
  if (!m_window_id) return;
  // The state asked for is the state from now on, until the browser says
  // otherwise.
  if (bounds.contains("windowState") && bounds["windowState"].is_string())
    m_bounds.state = bounds["windowState"].get<std::string>();
  if (m_settling) ++m_settle_pending;
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  send("Browser.setWindowBounds", {{"windowId", *m_window_id}, {"bounds", std::move(bounds)}},
       [weak](const Reply&) {
         auto self = weak.lock();
         if (!self) return;
         self->poll_bounds();
         if (self->m_settle_pending > 0 && --self->m_settle_pending == 0) self->settle_soon();
       });
}

Status ShellWindow::close() {
  if (m_gone) return gone();
  // Without an X window the bounds are polled from the browser: a resize
  // just before the close would not be in them yet, and the window state
  // written on the close would miss it. The close goes on once they are in.
  if (!m_close_reported && !m_x_window && m_window_id && m_app.client() && !m_close_asked_bounds) {
    m_close_asked_bounds = true;
    send("Browser.getWindowBounds", {{"windowId", *m_window_id}}, [weak = weak_from_this()](const Reply& reply) {
      auto self = weak.lock();
      if (!self || self->m_gone) return;
      if (reply.ok && reply.result.contains("bounds"))
        self->apply_bounds(device_bounds(reply.result["bounds"], self->m_app.device_scale()));
      (void)self->close();
    });
    return {};
  }
  if (!m_close_reported) {
    m_close_reported = true;
    emit_window_event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
  }
  if (m_target_id.empty()) {
    m_app.post([weak = weak_from_this()]() {
      if (auto self = weak.lock()) self->target_gone();
    });
    return {};
  }
  ProtocolClient* c = m_app.client();
  if (!c) {
    target_gone();
    return {};
  }
  c->send("Target.closeTarget", {{"targetId", m_target_id}});
  return {};
}

Status ShellWindow::set_decorations(bool decorations) {
  if (m_gone) return gone();
  m_decorated = decorations;
  find_x_window();
  if (!m_x_window) return {};
  Status status = m_app.x11().set_decorations(m_x_window, decorations);
  poll_bounds();
  return status;
}

Status ShellWindow::unminimize() {
  return when_ready([this]() {
    if (m_bounds.state == "minimized") set_bounds({{"windowState", "normal"}});
  });
}

Status ShellWindow::show() {
  if (m_gone) return gone();
  m_visible = true;
  find_x_window();
  if (m_x_window) return m_app.x11().map(m_x_window);
  return {};
}

Status ShellWindow::hide() {
  if (m_gone) return gone();
  m_visible = false;
  find_x_window();
  if (m_x_window) return m_app.x11().withdraw(m_x_window);
  return {};
}

Status ShellWindow::set_focus() {
  return when_ready([this]() {
    if (!m_visible || m_bounds.state == "minimized") return;
    send("Page.bringToFront");
    // Raised with the launcher's activation identity when a second start
    // brought one (its X server time, "..._TIME<digits>").
    const std::string token = m_app.take_activation_token();
    if (m_app.on_wayland()) m_app.activate_with_token(token);
    std::uint32_t time = 0;
    if (const std::size_t at = token.rfind("_TIME"); at != std::string::npos) {
      const std::string digits = token.substr(at + 5);
      if (!digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long long value = std::stoull(digits);
        if (value <= 0xffffffffull) time = static_cast<std::uint32_t>(value);
      }
    }
    find_x_window();
    if (m_x_window) (void)m_app.x11().activate(m_x_window, time, token);
  });
}

Status ShellWindow::minimize() {
  return when_ready([this]() { set_bounds({{"windowState", "minimized"}}); });
}

// Maximised and back through the window manager itself where the window is
// on screen: it keeps the place and size from before, which the browser's
// own restore does not give back reliably.
void ShellWindow::set_maximized(bool maximized) {
  if (wait_until_mapped([this, maximized]() { set_maximized(maximized); })) return;
  find_x_window();
  auto state = m_x_window ? m_app.x11().state(m_x_window) : Result<XWindowState>(Error{"not found"});
  if (!state || !state.value().mapped || state.value().minimized || state.value().fullscreen ||
      !m_app.x11().set_maximized(m_x_window, maximized)) {
    set_bounds({{"windowState", maximized ? "maximized" : "normal"}});
    return;
  }
  m_bounds.state = maximized ? "maximized" : "normal";
}

Status ShellWindow::maximize() {
  return when_ready([this]() { set_maximized(true); });
}

Status ShellWindow::unmaximize() {
  return when_ready([this]() {
    if (m_bounds.state == "maximized") set_maximized(false);
  });
}

Status ShellWindow::toggle_maximize() {
  return when_ready([this]() { set_maximized(m_bounds.state != "maximized"); });
}

Status ShellWindow::set_fullscreen(bool fullscreen) {
  return when_ready([this, fullscreen]() {
    // Leaving full screen is all that is asked: a window that is not full
    // screen keeps its state (a maximised one stays maximised).
    if (fullscreen)
      set_bounds({{"windowState", "fullscreen"}});
    else if (m_bounds.state == "fullscreen")
      set_bounds({{"windowState", "normal"}});
  });
}

Status ShellWindow::set_title(std::string_view title) {
  if (m_gone) return gone();
  m_attributes.title = std::string(title);
  keep_title();
  return {};
}

Status ShellWindow::start_dragging() {
  if (m_gone) return gone();
  if (m_app.on_wayland()) return Error{"the engine cannot start a move of its window on Wayland"};
  find_x_window();
  if (!m_x_window) return Error{"the window is not shown yet"};
  auto pointer = m_app.x11().pointer();
  if (!pointer) return pointer.error();
  // No button held: nothing to follow.
  if (!pointer.value().primary || m_move_source) return {};
  auto state = m_app.x11().state(m_x_window);
  if (!state) return state.error();
  const XWindowState& x = state.value();
  // A maximised or full-screen window stays where it is, as the window
  // manager keeps it.
  if (x.maximized || x.fullscreen || x.minimized) return {};
  m_move.pointer_x = pointer.value().x;
  m_move.pointer_y = pointer.value().y;
  m_move.window_x = m_move.last_x = x.x - x.frame_left;
  m_move.window_y = m_move.last_y = x.y - x.frame_top;
  m_move_source = g_timeout_add(
      MOVE_FOLLOW_MS,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<ShellWindow*>(data);
        self->follow_pointer();
        return self->m_move_source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      this);
  return {};
}

void ShellWindow::follow_pointer() {
  auto pointer = m_app.x11().pointer();
  if (m_gone || !m_x_window || !pointer || !pointer.value().primary) {
    m_move_source = 0;
    return;
  }
  const std::int32_t x = m_move.window_x + (pointer.value().x - m_move.pointer_x);
  const std::int32_t y = m_move.window_y + (pointer.value().y - m_move.pointer_y);
  if (x == m_move.last_x && y == m_move.last_y) return;
  m_move.last_x = x;
  m_move.last_y = y;
  (void)m_app.x11().move(m_x_window, x, y);
}

Result<PhysicalSize> ShellWindow::inner_size() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  if (!m_have_bounds) {
    if (const auto asked = asked_inner_size()) return *asked;
    return Error{"the window is not shown yet"};
  }
  return PhysicalSize{m_bounds.width, m_bounds.height};
}

Result<PhysicalPosition> ShellWindow::outer_position() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  if (!m_have_bounds) {
    // Just created: where it is being put.
    if (const auto place = creation_position()) return *place;
    return Error{"the window is not shown yet"};
  }
  return PhysicalPosition{m_bounds.left, m_bounds.top};
}

Result<bool> ShellWindow::is_maximized() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  return m_bounds.state == "maximized";
}
Result<bool> ShellWindow::is_minimized() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  return m_bounds.state == "minimized";
}
Result<bool> ShellWindow::is_fullscreen() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  return m_bounds.state == "fullscreen";
}
Result<bool> ShellWindow::is_decorated() {
  if (m_gone) return gone();
  return m_decorated;
}
Result<bool> ShellWindow::is_visible() {
  if (m_gone) return gone();
  return m_visible;
}

Status ShellWindow::set_position(PhysicalPosition position) {
  if (!knows_its_position()) return m_gone ? gone() : Status{};
  return when_ready([this, position]() { set_geometry(position, std::nullopt); });
}

Status ShellWindow::set_size(PhysicalSize size) {
  return when_ready([this, size]() { set_geometry(std::nullopt, size); });
}

// The window's place and size go to the window manager on the shell's own
// connection once the window is on screen, in order with its maximise and
// its moves; the browser learns them from there. Before that, the browser
// is asked.
void ShellWindow::set_geometry(std::optional<PhysicalPosition> position, std::optional<PhysicalSize> size) {
  if (wait_until_mapped([this, position, size]() { set_geometry(position, size); })) return;
  find_x_window();
  auto state = m_x_window ? m_app.x11().state(m_x_window) : Result<XWindowState>(Error{"not found"});
  if (state && state.value().mapped) {
    if (size && m_app.x11().resize(m_x_window, size->width, size->height)) size.reset();
    if (position && m_app.x11().move(m_x_window, position->x, position->y)) position.reset();
  }
  // The browser's bounds are in its own units.
  const double scale = m_app.device_scale();
  json bounds = json::object();
  if (position) {
    bounds["left"] = std::lround(to_browser_units(position->x, scale));
    bounds["top"] = std::lround(to_browser_units(position->y, scale));
  }
  if (size) {
    bounds["width"] = std::max(1L, std::lround(to_browser_units(size->width, scale)));
    bounds["height"] = std::max(1L, std::lround(to_browser_units(size->height, scale)));
  }
  if (!bounds.empty()) set_bounds(std::move(bounds));
}

// The attributes' inner size (logical: the browser's units) in the screen's pixels.
std::optional<PhysicalSize> ShellWindow::asked_inner_size() const {
  if (!m_attributes.inner_size) return std::nullopt;
  const double scale = m_app.device_scale();
  return PhysicalSize{to_device_size(m_attributes.inner_size->width, scale),
                      to_device_size(m_attributes.inner_size->height, scale)};
}

// The browser's scale is asked once, by the first window, before any
// geometry is worked out from it; a browser that cannot say counts as 1.
void ShellWindow::with_device_scale(std::function<void()> then) {
  if (m_app.knows_device_scale()) {
    then();
    return;
  }
  send("Emulation.getScreenInfos", json::object(), [weak = weak_from_this(), then = std::move(then)](const Reply& reply) {
    auto self = weak.lock();
    if (!self) return;
    if (!self->m_app.knows_device_scale()) {
      const auto scale = reply.ok ? device_scale_of_screens(reply.result) : std::nullopt;
      self->m_app.set_device_scale(scale.value_or(1.0));
    }
    then();
  });
}

Result<std::vector<Monitor>> ShellWindow::available_monitors() {
  if (m_gone) return gone();
  const auto screen = m_app.x11().screen_size();
  if (!screen) return screen.error();
  return std::vector<Monitor>{Monitor{PhysicalPosition{0, 0}, PhysicalSize{screen.value().first, screen.value().second}}};
}

bool ShellWindow::knows_its_position() const { return !m_app.on_wayland(); }

}  // namespace velmoria::shell::chromium
