// The window's construction, lifecycle and navigation: its protocol
// session's sends, becoming ready and going away, the loads the program
// and the engine routines start, the user agent, and the window's events.
// The other concerns are in shell_window_*.cpp: targets and sessions,
// Fetch interception, the page's loads, the bridge, dialogs, permissions
// and geometry.
#include "shell/chromium/shell_window.h"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "shell/chromium/asset_origin.h"
#include "shell/chromium/device_scale.h"
#include "shell/chromium/page_scripts.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window_internal.h"
#include "shell/request_origin.h"

namespace velmoria::shell::chromium {

namespace {

using json = nlohmann::json;
using detail::gone;
using detail::is_web_scheme;

// How often the browser is asked for a window's bounds.
constexpr guint BOUNDS_POLL_MS = 250;
// How long engine routines wait for the window's first page to show.
constexpr std::chrono::milliseconds FIRST_PAGE_WAIT{2000};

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

void ShellWindow::first_page_shown() {
  if (m_first_page_shown || !m_ready) return;
  m_first_page_shown = true;
  auto routines = std::move(m_waiting_routines);
  m_waiting_routines.clear();
  for (auto& routine : routines) run_routine(std::move(routine));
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
  // A script whose reply comes after a newer one was asked for is removed
  // as it comes: every document runs one set of adjustments.
  const std::uint64_t generation = ++m_adjustments_generation;
  if (!rule && m_browser_keys) return;
  const std::string source = page_adjustments_script(rule, m_browser_keys);
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  const std::string session = m_session;
  send_on(session, "Page.addScriptToEvaluateOnNewDocument", {{"source", source}, {"worldName", BRIDGE_WORLD_NAME}},
          [weak, session, generation](const Reply& reply) {
            auto self = weak.lock();
            if (!self || !reply.ok || !reply.result.contains("identifier") || !reply.result["identifier"].is_string())
              return;
            const std::string identifier = reply.result["identifier"].get<std::string>();
            if (generation == self->m_adjustments_generation)
              self->m_adjustment_scripts.emplace_back(session, identifier);
            else
              self->send_on(session, "Page.removeScriptToEvaluateOnNewDocument", {{"identifier", identifier}});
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

// ---- Closing ---------------------------------------------------------------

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

}  // namespace velmoria::shell::chromium
