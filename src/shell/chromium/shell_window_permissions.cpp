// The powerful features of the window's documents: the origins the
// program's permission handlers grant, the Permissions-Policy that keeps
// the features to them, and whether a frame's notification shows.
#include "shell/chromium/asset_origin.h"
#include "shell/chromium/notifications.h"
#include "shell/chromium/page_scripts.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"
#include "shell/chromium/shell_window_internal.h"

namespace velmoria::shell::chromium {

using json = nlohmann::json;

namespace {

// The powerful features: switched off in a document the program does not
// grant, and in a granted document kept to the granted origins.
constexpr const char* POWERFUL_FEATURES[] = {"camera", "microphone", "display-capture", "geolocation", "midi",
                                             "clipboard-read", "screen-wake-lock", "idle-detection", "local-fonts",
                                             "window-management", "serial", "usb", "hid", "bluetooth",
                                             "speaker-selection"};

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

}  // namespace

namespace detail {

std::string features_policy(const std::string& allowlist) {
  std::string policy;
  for (const char* feature : POWERFUL_FEATURES) {
    if (!policy.empty()) policy += ", ";
    policy += std::string(feature) + "=" + allowlist;
  }
  return policy;
}

}  // namespace detail

using detail::features_policy;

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

bool ShellWindow::grants_address(const std::string& address) const {
  const auto parsed = url::Url::parse(address);
  if (!parsed) return false;
  const auto found = m_permission_origins.find(origin_of(*parsed));
  return found != m_permission_origins.end() && found->second;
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

}  // namespace velmoria::shell::chromium
