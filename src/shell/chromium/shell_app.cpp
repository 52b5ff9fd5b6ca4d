#include "shell/chromium/shell_app.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "shell/chromium/page_scripts.h"
#include "shell/chromium/shell_window.h"
#include "shell/lifecycle.h"

namespace velmoria::shell::chromium {

namespace {

// How long the browser gets to end by itself on the way out.
constexpr int BROWSER_STOP_GRACE_MS = 3000;
// How long a refused page target that loads may take to make its first
// request before it is closed all the same.
constexpr std::chrono::milliseconds REFUSED_REQUEST_WAIT{2000};
// How long the windows get to close after a signal asked for an orderly
// exit; the program then ends all the same (the browser may never close a
// window it is busy with).
constexpr std::chrono::milliseconds SIGNAL_CLOSE_GRACE{5000};

// Every permission kind the engine can grant an origin (Browser.grantPermissions);
// what the service's pages ask for is granted whatever its kind. Not here:
// the kinds this engine says it cannot grant at all on this platform (hand
// tracking, protected media identifiers, smart cards, web printing).
constexpr const char* GRANTED_KINDS[] = {
    "ar", "audioCapture", "automaticFullscreen", "backgroundFetch", "backgroundSync", "cameraPanTiltZoom",
    "capturedSurfaceControl", "clipboardReadWrite", "clipboardSanitizedWrite", "displayCapture", "durableStorage",
    "geolocation", "idleDetection", "keyboardLock", "localFonts", "localNetworkAccess", "localNetwork",
    "loopbackNetwork", "midi", "midiSysex", "nfc", "notifications", "paymentHandler", "periodicBackgroundSync",
    "pointerLock", "sensors", "speakerSelection", "storageAccess", "topLevelStorageAccess", "videoCapture", "vr",
    "wakeLockScreen", "wakeLockSystem", "webAppInstallation", "windowManagement"};

template <class T>
T* find_component(const std::vector<std::unique_ptr<Component>>& components) {
  for (const auto& component : components) {
    if (auto* found = dynamic_cast<T*>(component.get())) return found;
  }
  return nullptr;
}

Status initialize_component(Component& component, Application& app, const Context& context,
                            const std::vector<std::string>& argv) {
  try {
    return component.initialize(app, context, argv);
  } catch (const std::exception& e) {
    return Error{std::string(component.name()) + ": " + e.what()};
  } catch (...) {
    return Error{std::string(component.name()) + ": initialisation failed"};
  }
}

// The folder put first on the browser's PATH: "chromium-engine-path" beside
// the module that holds this code (the client module, in the build tree and
// installed).
std::string engine_path_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&engine_path_folder), &info) == 0 || !info.dli_fname) return {};
  std::string module = info.dli_fname;
  const std::size_t slash = module.rfind('/');
  const std::string folder = (slash == std::string::npos ? std::string(".") : module.substr(0, slash)) +
                             "/chromium-engine-path";
  struct stat st{};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : std::string();
}

// The main window's first page: empty, in the window's background colour,
// until the shell has attached and loads the window's own first page.
std::string first_page(const WindowAttributes& attributes) {
  char colour[16] = "%23ffffff";
  if (attributes.background_color) {
    const Rgba c = *attributes.background_color;
    std::snprintf(colour, sizeof colour, "%%23%02x%02x%02x", c.r, c.g, c.b);
  }
  return std::string("data:text/html,<html style=\"background:") + colour + "\"><title>" +
         (attributes.title.empty() ? std::string("%20") : attributes.title) + "</title></html>";
}

}  // namespace

ShellApp::ShellApp(Context context, std::vector<std::unique_ptr<Component>> components, SetupRoutine setup,
                   BrowserLauncher launcher)
    : m_context(std::move(context)),
      m_components(std::move(components)),
      m_setup(std::move(setup)),
      m_deep_link(find_component<DeepLink>(m_components)),
      m_opener(find_component<Opener>(m_components)),
      m_dispatcher(*this, m_context.access_check),
      m_browser_needs_display(!launcher),
      m_launcher(launcher ? std::move(launcher) : BrowserLauncher(&BrowserProcess::start)) {}

ShellApp::~ShellApp() {
  if (m_x11_source) g_source_remove(m_x11_source);
  m_x11_source = 0;
  for (guint source : m_signal_sources) g_source_remove(source);
  m_signal_sources.clear();
  m_ending = true;
  for (const auto& [source, timer] : m_timers) g_source_remove(source);
  m_timers.clear();
  m_awaiting_first_target.reset();
  auto windows = std::move(m_windows);
  m_windows.clear();
  windows.clear();
  stop_browser();
  {
    std::lock_guard lock(m_tasks_mutex);
    m_tasks.clear();
    if (m_tasks_source) g_source_remove(m_tasks_source);
    m_tasks_source = 0;
  }
  if (m_loop) g_main_loop_unref(m_loop);
}

Status ShellApp::initialize_first_component(const std::vector<std::string>& argv) {
  if (m_components.empty()) return {};
  return initialize_component(*m_components.front(), *this, m_context, argv);
}

Status ShellApp::start_loop() {
  m_loop = g_main_loop_new(nullptr, FALSE);
  m_loop_started = true;
  return {};
}

Status ShellApp::initialize_other_components(const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < m_components.size(); ++i) {
    if (Status status = initialize_component(*m_components[i], *this, m_context, argv); !status) return status;
  }
  return {};
}

ProtocolClient* ShellApp::client() {
  if (!m_pipe || m_pipe->client().closed()) return nullptr;
  return &m_pipe->client();
}

Status ShellApp::start_browser(const WindowAttributes& first_window) {
  BrowserOptions options;
  const char* data_home = g_get_user_data_dir();
  if (!data_home || !*data_home) return Error{"no user data folder for the browser profile"};
  options.profile_dir = profile_folder(data_home, m_context.identifier.empty() ? "velmoria" : m_context.identifier);
  // The .desktop file's StartupWMClass: the executable's name.
  options.window_class = m_context.product_name.empty() ? "velmoria" : m_context.product_name;
  for (char& ch : options.window_class) ch = g_ascii_tolower(ch);
  m_window_class = options.window_class;
  // Without a display nothing is started and no folder is made.
  prepare_wayland(options);
  if (m_browser_needs_display) {
    if (Status display = check_display(); !display) return display;
  }
  if (Status prepared = prepare_profile(options.profile_dir); !prepared) return prepared;
  options.app_url = first_page(first_window);
  options.engine_path_dir = engine_path_folder();
  options.no_sandbox = geteuid() == 0;
  m_engine_log = options.profile_dir + "/engine.log";
  auto started = m_launcher(options);
  if (!started) return started.error();
  m_browser = std::move(started.value());
  m_browser_answered = false;
  m_pipe_lost = false;
  m_engine_end_handled = false;
  m_browser_status.reset();
  const std::uint64_t generation = ++m_browser_generation;
  m_pipe = std::make_unique<PipeConnection>(m_browser.to_browser(), m_browser.from_browser(), [this, generation]() {
    post([this, generation]() {
      if (generation == m_browser_generation) browser_ended();
    });
  });
  m_pipe->client().on_event([this](std::string_view method, const nlohmann::json& params, std::string_view session) {
    browser_event(method, params, std::string(session));
  });
  if (m_browser.pid() > 0)
    m_child_watch = g_child_watch_add(
      m_browser.pid(),
      +[](GPid, gint status, gpointer data) {
        auto* self = static_cast<ShellApp*>(data);
        self->m_child_watch = 0;
        self->m_browser.forget();
        self->m_browser_status = status;
        self->browser_ended();
      },
      this);

  ProtocolClient& c = m_pipe->client();
  c.send("Browser.getVersion", {}, {}, [this](const Reply& reply) {
    if (reply.ok) m_browser_answered = true;
    if (reply.ok && reply.result.contains("userAgent") && reply.result["userAgent"].is_string())
      m_engine_user_agent = reply.result["userAgent"].get<std::string>();
  });
  // No permission prompt from the engine: an origin that the program does
  // not grant (decided per origin before its documents load) is denied.
  for (const char* name : {"geolocation", "notifications", "camera", "microphone", "midi", "clipboard-read",
                           "clipboard-write", "display-capture", "idle-detection", "local-fonts",
                           "window-management", "storage-access", "screen-wake-lock", "speaker-selection",
                           "background-sync", "persistent-storage", "keyboard-lock", "pointer-lock"}) {
    c.send("Browser.setPermission", {{"permission", {{"name", name}}}, {"setting", "denied"}});
  }
  // Downloads wait for the window that started them (Browser.downloadWillBegin).
  c.send("Browser.setDownloadBehavior", m_downloads.behaviour(options.profile_dir + "/downloads-in-progress"));
  // Title changes of the windows' pages (the window keeps the shell's title).
  c.send("Target.setDiscoverTargets", {{"discover", true}});
  // Every page target (the app window, pop-ups) waits for us before it runs.
  c.send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
  return {};
}

void ShellApp::stop_browser() {
  if (m_child_watch) g_source_remove(m_child_watch);
  m_child_watch = 0;
  if (m_pipe) {
    if (!m_pipe->client().closed()) {
      m_pipe->client().send("Browser.close");
      m_pipe->flush(500);
    }
    m_pipe->detach();
  }
  m_browser.stop(BROWSER_STOP_GRACE_MS);
  m_pipe.reset();
}

void ShellApp::browser_event(std::string_view method, const nlohmann::json& params, const std::string& session) {
  if (method == "Target.attachedToTarget") {
    target_attached(params, session);
    return;
  }
  if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") close_if_browser_made(params);
  if (method == "Target.targetInfoChanged") {
    const nlohmann::json info = params.value("targetInfo", nlohmann::json::object());
    if (auto window = find_window_for_target(info.value("targetId", ""))) window->keep_title();
    return;
  }
  if (method == "Target.detachedFromTarget") {
    const std::string child = params.value("sessionId", "");
    auto found = m_sessions.find(child);
    if (found != m_sessions.end()) {
      auto window = found->second.lock();
      m_sessions.erase(found);
      if (window) window->session_gone(child);
    }
    m_pending_targets.erase(child);
    m_refused_sessions.erase(child);
    return;
  }
  if (auto refused = m_refused_sessions.find(session); refused != m_refused_sessions.end()) {
    if (method == "Page.javascriptDialogOpening" && client())
      client()->send("Page.handleJavaScriptDialog", {{"accept", false}}, session);
    if (method == "Fetch.requestPaused" && client()) {
      const std::string target_id = refused->second;
      client()->send("Fetch.failRequest", {{"requestId", params.value("requestId", "")}, {"errorReason", "Aborted"}},
                     session, [this, target_id](const Reply&) {
                       if (ProtocolClient* c = client()) c->send("Target.closeTarget", {{"targetId", target_id}});
                     });
    }
    return;
  }
  if (!session.empty()) {
    auto found = m_sessions.find(session);
    if (found == m_sessions.end()) return;
    if (auto window = found->second.lock()) window->session_event(method, params, session);
    return;
  }
  if (method == "Browser.downloadWillBegin") m_downloads.will_begin(params);
  if (method == "Browser.downloadProgress") m_downloads.progress(params);
}

void ShellApp::target_attached(const nlohmann::json& params, const std::string& parent_session) {
  const std::string session = params.value("sessionId", "");
  const bool waiting = params.value("waitingForDebugger", false);
  const nlohmann::json info = params.value("targetInfo", nlohmann::json::object());
  const std::string type = info.value("type", "");
  const std::string target_id = info.value("targetId", "");
  ProtocolClient* c = client();
  if (!c || session.empty()) return;
  auto let_go = [&]() {
    if (waiting) c->send("Runtime.runIfWaitingForDebugger", {}, session);
    c->send("Target.detachFromTarget", {{"sessionId", session}});
  };

  if (type == "iframe") {
    // A frame of a window's page in a process of its own.
    auto owner = m_sessions.find(parent_session);
    auto window = owner != m_sessions.end() ? owner->second.lock() : nullptr;
    if (!window) {
      let_go();
      return;
    }
    register_session(session, window);
    window->attach_frame_session(session, info.value("url", ""), waiting);
    return;
  }
  if (type == "worker" || type == "shared_worker" || type == "service_worker") {
    attach_worker(session, info, waiting);
    return;
  }
  if (type != "page") {
    let_go();
    return;
  }
  // The same target once more (the browser's session and a page's own
  // auto-attach both report a pop-up): that session lets it run and goes,
  // or the target would wait for it for ever.
  if (find_window_for_target(target_id)) {
    let_go();
    return;
  }
  for (const auto& [pending_session, pending] : m_pending_targets) {
    if (pending->target_id == target_id) {
      let_go();
      return;
    }
  }

  const std::string opener = info.value("openerId", "");
  if (!opener.empty()) {
    if (auto window = find_window_for_target(opener)) {
      window->new_window_target(session, info);
      return;
    }
  }
  if (m_awaiting_first_target && opener.empty()) {
    auto window = std::move(m_awaiting_first_target);
    m_awaiting_first_target.reset();
    register_session(session, window);
    window->attach(session, target_id, waiting);
    return;
  }
  // A page no window of ours asked for (a browser key that opens a window):
  // it does not stay, and loads nothing meanwhile.
  if (waiting)
    refuse_target(session, target_id);
  else
    c->send("Target.closeTarget", {{"targetId", target_id}});
}

// A worker is judged by its own origin, as a frame is: the realm locks go
// in before its script runs, and a worker of an origin that the service's
// window grants speaks with that window's user agent. Its session stays,
// which the override needs; workers it starts wait for the same.
void ShellApp::attach_worker(const std::string& session, const nlohmann::json& info, bool waiting) {
  ProtocolClient* c = client();
  if (!c) return;
  c->send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
          session);
  c->send("Runtime.evaluate", {{"expression", realm_locks_script(m_context.granted_origins)}, {"silent", true}},
          session);
  const std::string address = info.value("url", "");
  for (const auto& window : m_windows) {
    if (window->is_related() || !window->grants_address(address)) continue;
    nlohmann::json agent = window->user_agent_params();
    if (agent.is_null()) continue;
    // The override is the worker's requests' and its client hints'; its
    // navigator.userAgent was fixed when it was made, and is told here.
    const std::string user_agent = agent.value("userAgent", "");
    c->send("Network.setUserAgentOverride", std::move(agent), session);
    c->send("Runtime.evaluate",
            {{"expression", "(() => { const agent = " + js_string_literal(user_agent) +
                                "; const own = Object.getPrototypeOf(navigator);"
                                " if (navigator.userAgent === agent) return;"
                                " for (const [name, value] of [['userAgent', agent],"
                                " ['appVersion', agent.replace(/^Mozilla\\//, '')]])"
                                " Object.defineProperty(own, name, {configurable: true, enumerable: true,"
                                " get: () => value}); })()"},
             {"silent", true}},
            session);
    break;
  }
  if (waiting) c->send("Runtime.runIfWaitingForDebugger", {}, session);
}

// The grant command refuses the whole list for one kind it does not take
// (and each grant replaces the origin's earlier ones): each kind is tried
// alone, then those it took are granted together.
struct ShellApp::GrantProbe {
  std::string origin;
  std::vector<std::string> kinds, taken, refused;
  std::size_t next = 0;
};

void ShellApp::probe_grants(std::shared_ptr<GrantProbe> probe) {
  ProtocolClient* c = client();
  if (!c || m_ending) return;
  if (probe->next == probe->kinds.size()) {
    c->send("Browser.grantPermissions", {{"origin", probe->origin}, {"permissions", probe->taken}});
    if (!probe->refused.empty() && !std::exchange(m_grant_refusal_told, true)) {
      std::string names;
      for (const std::string& refused : probe->refused) names += (names.empty() ? "" : "; ") + refused;
      std::fprintf(stderr, "Chromium did not grant %s: %s\n", probe->origin.c_str(), names.c_str());
    }
    return;
  }
  const std::string kind = probe->kinds[probe->next++];
  c->send("Browser.grantPermissions", {{"origin", probe->origin}, {"permissions", {kind}}}, {},
          [this, probe, kind](const Reply& reply) {
            if (reply.ok)
              probe->taken.push_back(kind);
            else
              probe->refused.push_back(kind + " (" + reply.error + ")");
            probe_grants(probe);
          });
}

void ShellApp::grant_every_permission(const std::string& origin) {
  ProtocolClient* c = client();
  if (!c) return;
  auto probe = std::make_shared<GrantProbe>();
  probe->origin = origin;
  probe->kinds.assign(std::begin(GRANTED_KINDS), std::end(GRANTED_KINDS));
  c->send("Browser.grantPermissions", {{"origin", origin}, {"permissions", probe->kinds}}, {},
          [this, probe](const Reply& reply) {
            if (!reply.ok) probe_grants(probe);
          });
}

bool is_browser_ui_address(std::string_view address) {
  const auto parsed = url::Url::parse(address);
  if (!parsed) return false;
  const std::string_view scheme = parsed->scheme();
  return scheme == "devtools" || scheme == "chrome" || scheme == "chrome-untrusted" || scheme == "chrome-search";
}

// The browser's own windows (developer tools, history, downloads, settings,
// and any other of its pages) are none of the program's: whatever opened
// one (a key, a menu item, a page), it is closed as soon as the browser
// reports it, before its page has loaded. Web content never has these
// addresses; the program's windows never show them.
void ShellApp::close_if_browser_made(const nlohmann::json& params) {
  const nlohmann::json info = params.value("targetInfo", nlohmann::json::object());
  const std::string target_id = info.value("targetId", "");
  if (target_id.empty() || find_window_for_target(target_id)) return;
  const std::string address = info.value("url", "");
  if (!is_browser_ui_address(address)) return;
#ifdef VELMORIA_WEB_INSPECTOR
  // A build made for debugging keeps the developer tools.
  if (address.rfind("devtools:", 0) == 0) return;
#endif
  if (!m_closed_browser_targets.insert(target_id).second) return;
  if (m_closed_browser_targets.size() > 1024) m_closed_browser_targets.clear();
  if (ProtocolClient* c = client()) c->send("Target.closeTarget", {{"targetId", target_id}});
}

void ShellApp::refuse_target(const std::string& session, const std::string& target_id, bool loads) {
  ProtocolClient* c = client();
  if (!c) return;
  m_refused_sessions[session] = target_id;
  c->send("Fetch.enable", {{"patterns", nlohmann::json::array({{{"urlPattern", "*"}}})}}, session);
  // Its opener may script it until the close reaches it: the locks are in
  // its documents (the first one too) before it runs, and a dialog it asks
  // for all the same is answered as dismissed.
  c->send("Page.enable", {}, session);
  c->send("Page.addScriptToEvaluateOnNewDocument", {{"source", refused_window_script()}, {"runImmediately", true}},
          session);
  // Closed before it runs, it never shows: the browser shows a page's new
  // window only once it runs. Its opener's script goes on (with a window
  // that is closed), and its first request fails meanwhile.
  c->send("Target.closeTarget", {{"targetId", target_id}});
  c->send("Runtime.runIfWaitingForDebugger", {}, session);
  auto close = [this, target_id]() {
    if (ProtocolClient* client = this->client()) client->send("Target.closeTarget", {{"targetId", target_id}});
  };
  if (loads && !run_after(REFUSED_REQUEST_WAIT, close).ok()) close();
}

void ShellApp::register_session(const std::string& session, const std::shared_ptr<ShellWindow>& window) {
  m_sessions[session] = window;
}

std::shared_ptr<ShellWindow> ShellApp::find_window(std::string_view label) const {
  for (const auto& window : m_windows)
    if (window->label() == label) return window;
  return nullptr;
}

std::shared_ptr<ShellWindow> ShellApp::find_window_for_target(std::string_view target_id) const {
  if (target_id.empty()) return nullptr;
  for (const auto& window : m_windows)
    if (window->target_id() == target_id) return window;
  return nullptr;
}

std::shared_ptr<Window> ShellApp::get_window(std::string_view label) { return find_window(label); }

void ShellApp::watch_x_window(unsigned long window) {
  if (!m_x11.watch(window)) return;
  if (m_x11_source) return;
  const int fd = m_x11.connection_fd();
  if (fd < 0) return;
  m_x11_source = g_unix_fd_add(
      fd, G_IO_IN,
      +[](gint, GIOCondition, gpointer data) -> gboolean {
        static_cast<ShellApp*>(data)->x_events();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void ShellApp::x_events() {
  if (m_in_x_events) return;
  m_in_x_events = true;
  const auto windows = m_windows;
  // The windows' own queries may read further events (a press on a resize
  // border among them) that no wake-up of the connection would report.
  for (int round = 0; round == 0 || (round < 4 && m_x11.queued()); ++round) {
    for (const auto& change : m_x11.take_events()) {
      for (const auto& w : windows) {
        if (w->x_window() != change.window) continue;
        if (change.title) w->keep_title();
        if (change.geometry) w->poll_bounds();
      }
    }
  }
  m_in_x_events = false;
}

unsigned long ShellApp::unclaimed_x_window(const ShellWindow& asking) {
  if (m_browser.ended()) return 0;
  const auto found = m_x11.browser_windows(m_browser.pid(), m_window_class);
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    bool claimed = false;
    for (const auto& window : m_windows)
      if (window.get() != &asking && window->x_window() == *it) claimed = true;
    if (!claimed) return *it;
  }
  return 0;
}

Result<std::shared_ptr<Window>> ShellApp::create_window(WindowAttributes attributes) {
  if (!m_loop_started) return Error{"the event loop is not running"};
  if (m_ending) return Error{"the application is ending"};
  if (attributes.label.empty()) return Error{"a window needs a label"};
  if (find_window(attributes.label)) return Error{"a window labelled " + attributes.label + " already exists"};

  std::shared_ptr<PendingTarget> pending;
  if (attributes.environment.handle) {
    // Only a target that waits for a decision is an environment of ours.
    for (const auto& [session, target] : m_pending_targets) {
      if (target.get() == attributes.environment.handle.get()) pending = target;
    }
    if (!pending) return Error{"the engine environment is not this engine's"};
  }

  auto window = std::make_shared<ShellWindow>(*this, std::move(attributes));
  if (pending) {
    m_pending_targets.erase(pending->session);
    register_session(pending->session, window);
    window->attach(pending->session, pending->target_id, true);
  } else if (!m_browser.ended() || m_pipe) {
    // A further window of its own: a new browser window.
    ProtocolClient* c = client();
    if (!c) return Error{"the browser has gone"};
    std::weak_ptr<ShellWindow> weak = window;
    c->send("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, {},
            [weak](const Reply& reply) {
              if (!reply.ok) {
                if (auto w = weak.lock()) w->target_gone();
              }
            });
    m_awaiting_first_target = window;
  } else {
    m_awaiting_first_target = window;
    if (Status started = start_browser(window->attributes()); !started) {
      m_awaiting_first_target.reset();
      return started.error();
    }
  }
  m_windows.push_back(window);
  run_window_created_steps(m_components, *this, *window);
  return std::shared_ptr<Window>(window);
}

std::vector<std::shared_ptr<Window>> ShellApp::windows() { return {m_windows.begin(), m_windows.end()}; }

void ShellApp::emit(std::string_view event, std::string payload_json) {
  auto found = m_listeners.find(event);
  if (found == m_listeners.end()) return;
  post([listeners = found->second, payload = std::move(payload_json)]() {
    for (const auto& listener : listeners) {
      try {
        listener(payload);
      } catch (...) {
      }
    }
  });
}

void ShellApp::listen_any(std::string event, EventHandler handler) {
  if (handler) m_listeners[std::move(event)].push_back(std::move(handler));
}

void ShellApp::quit(int status) {
  m_exit_status = status;
  m_ending = true;
  if (m_loop) g_main_loop_quit(m_loop);
}

void ShellApp::post(std::function<void()> task) {
  if (!task) return;
  std::lock_guard lock(m_tasks_mutex);
  m_tasks.push_back(std::move(task));
  if (m_tasks_source == 0) {
    m_tasks_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          static_cast<ShellApp*>(data)->run_tasks();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

void ShellApp::run_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(m_tasks_mutex);
    tasks.swap(m_tasks);
    m_tasks_source = 0;
  }
  for (auto& task : tasks) {
    try {
      task();
    } catch (...) {
    }
  }
}

Status ShellApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!task) return Error{"no task to run"};
  if (!m_loop_started || m_ending) return Error{"the application is ending"};
  const auto count = delay.count();
  const guint interval = count <= 0 ? 0u
                         : static_cast<unsigned long long>(count) > G_MAXUINT ? G_MAXUINT
                                                                              : static_cast<guint>(count);
  auto timer = std::make_unique<Timer>();
  timer->app = this;
  timer->task = std::move(task);
  Timer* raw = timer.get();
  raw->source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval,
      +[](gpointer data) -> gboolean {
        auto* due = static_cast<Timer*>(data);
        ShellApp* app = due->app;
        std::function<void()> run = std::move(due->task);
        app->m_timers.erase(due->source);
        try {
          run();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      raw, nullptr);
  m_timers.emplace(raw->source, std::move(timer));
  return {};
}

void ShellApp::close_all_windows() {
  if (m_windows.empty()) {
    quit(m_exit_status);
    return;
  }
  const auto windows = m_windows;
  for (const auto& window : windows) (void)window->close();
}

void ShellApp::window_destroyed(ShellWindow& window) {
  for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
    if (it->get() == &window) {
      m_windows.erase(it);
      break;
    }
  }
  for (auto it = m_sessions.begin(); it != m_sessions.end();) {
    auto owner = it->second.lock();
    if (!owner || owner.get() == &window)
      it = m_sessions.erase(it);
    else
      ++it;
  }
  if (m_windows.empty() && m_setup_done && !m_ending) quit(0);
}

int ShellApp::run() {
  if (!m_loop_started || !m_loop) return 1;
  if (!m_ending) {
    auto on_signal = +[](gpointer data) -> gboolean {
      auto* self = static_cast<ShellApp*>(data);
      if (self->m_signalled) {
        self->quit(self->m_exit_status);
      } else {
        self->close_all_windows();
        (void)self->run_after(SIGNAL_CLOSE_GRACE, [self]() { self->quit(self->m_exit_status); });
      }
      self->m_signalled = true;
      return G_SOURCE_CONTINUE;
    };
    m_signal_sources.push_back(g_unix_signal_add(SIGTERM, on_signal, this));
    m_signal_sources.push_back(g_unix_signal_add(SIGINT, on_signal, this));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<ShellApp*>(data);
          self->m_setup_done = true;
          const Status status = run_setup_routine(self->m_setup, *self);
          if (!status) {
            self->m_setup_failed = true;
            self->quit(1);
          } else if (self->m_windows.empty() && !self->m_ending) {
            self->quit(0);
          }
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(m_loop);
  }
  for (guint source : m_signal_sources) g_source_remove(source);
  m_signal_sources.clear();
  for (const auto& [source, timer] : m_timers) g_source_remove(source);
  m_timers.clear();

  if (!m_setup_failed) run_exit_steps(m_components, *this);
  m_ending = true;
  auto windows = std::move(m_windows);
  m_windows.clear();
  windows.clear();
  stop_browser();
  return m_exit_status;
}

void ShellBuilder::add_component(std::unique_ptr<Component> component) {
  if (component) m_components.push_back(std::move(component));
}

void ShellBuilder::setup(SetupRoutine routine) { m_setup = std::move(routine); }

Result<std::unique_ptr<RunningApplication>> ShellBuilder::build(Context context, std::vector<std::string> argv) {
  auto app = std::make_unique<ShellApp>(std::move(context), std::move(m_components), std::move(m_setup),
                                        std::move(m_launcher));
  if (Status status = app->initialize_first_component(argv); !status) return status.error();
  if (Status status = app->start_loop(); !status) return status.error();
  if (Status status = app->initialize_other_components(argv); !status) return status.error();
  return std::unique_ptr<RunningApplication>(std::move(app));
}

}  // namespace velmoria::shell::chromium
