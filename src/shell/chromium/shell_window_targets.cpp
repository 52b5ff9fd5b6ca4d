// The window's targets and sessions: its page's session as it attaches,
// the sessions of its frames in other processes, what every session is
// set up with, the events they bring (handed to the files of each
// concern), and the new-window targets its pages open.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "shell/chromium/asset_origin.h"
#include "shell/chromium/device_scale.h"
#include "shell/chromium/page_scripts.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"

namespace velmoria::shell::chromium {

using json = nlohmann::json;

namespace {

// At most this many new-window requests wait for their targets.
constexpr std::size_t MAX_OPEN_REQUESTS = 16;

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

}  // namespace velmoria::shell::chromium
