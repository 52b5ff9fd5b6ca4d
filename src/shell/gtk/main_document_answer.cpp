// The answer of the page's own document, before the engine reads it: a
// server error (5xx) is a failed load, as on every engine, and is decided
// while the answer waits for its policy decision. Let go, the engine would
// commit the error body, and its parser would ask for the body's scripts
// before any later word of the answer could put the offline page in place.
#include "shell/failed_response.h"
#include "shell/gtk/engine_view.h"
#include "shell/gtk/shell_window.h"

namespace velmoria::shell::gtk {

bool ShellWindow::refuse_failed_answer(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
  if (view != m_view.get() || m_related || !m_engine) return false;
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  // Whatever an earlier answer that never committed left.
  m_answer_told = false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  if (!response || !is_failed_load_status(webkit_uri_response_get_status_code(response))) return false;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* uri = request ? webkit_uri_request_get_uri(request) : webkit_uri_response_get_uri(response);
  m_load_failed = true;
  if (!m_engine->navigation_failed(uri ? uri : "", engine::WebErrorStatus::Unknown)) {
    // Told once, here: its commit is no news.
    m_answer_told = true;
    return false;
  }
  // The handler has started another load, which already ends this one; the
  // answer is dropped all the same, so that it never commits.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

}  // namespace velmoria::shell::gtk
