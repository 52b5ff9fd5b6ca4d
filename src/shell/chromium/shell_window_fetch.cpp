// The window's requests as the Fetch domain pauses them: who asked for a
// main-frame navigation, what happens to a document request (the
// navigation handler, the served origin) and to a document's answer (the
// Permissions-Policy header), and HTTP authentication challenges. The
// main frame's failed answers are main_document_answer.cpp's.
#include <glib.h>

#include <algorithm>
#include <utility>

#include "shell/auth_decision.h"
#include "shell/chromium/asset_origin.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"
#include "shell/chromium/shell_window_internal.h"
#include "shell/request_origin.h"

namespace velmoria::shell::chromium {

using json = nlohmann::json;
using detail::features_policy;
using detail::is_web_scheme;

namespace {

// A renderer's report of a main-frame navigation waits this long for its
// request; at most this many wait at once.
constexpr std::int64_t REQUESTED_NAVIGATION_SPAN_US = 10 * G_USEC_PER_SEC;
constexpr std::size_t MAX_REQUESTED_NAVIGATIONS = 16;

}  // namespace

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
  const bool main_document = is_main_document_answer(params, session);
  if (main_document) {
    m_answered_request = params.value("networkId", "");
    if (refuse_failed_answer(params, session)) return;
  }
  const json request = params.value("request", json::object());
  const bool granted = !m_related && grants_address(request.value("url", ""));
  if (params.contains("responseErrorReason")) {
    send_on(session, "Fetch.continueRequest", {{"requestId", request_id}});
    return;
  }
  // The window's page decides its frames' file choosers in this process
  // (its own and those of the frames of its site): sent before the
  // document is let go, so in force when it commits.
  if (main_document && !m_related) keep_file_choosers(session, !granted);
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

}  // namespace velmoria::shell::chromium
