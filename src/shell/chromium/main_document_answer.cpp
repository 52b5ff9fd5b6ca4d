// What happens to the answer of a main-frame document request before the
// engine reads it. The Fetch patterns pause every document's answer (see
// set_up_session); this is the main window's part of that pause.
//
// A server error (5xx) for the page is a failed load, as on every engine.
// It is decided here, while the answer still waits: let go, the engine
// would commit the error body and run its scripts (fetching what they
// load, doing what they do) before any later report of the answer could
// put the offline page in its place.
#include <cstdint>

#include "shell/chromium/asset_origin.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"
#include "shell/failed_response.h"

namespace velmoria::shell::chromium {

using nlohmann::json;

bool ShellWindow::is_main_document_answer(const json& params, const std::string& session) const {
  return session == m_session && params.value("frameId", "") == m_target_id &&
         params.value("resourceType", "") == "Document";
}

bool ShellWindow::refuse_failed_answer(const json& params, const std::string& session) {
  if (m_related || !m_engine || params.contains("responseErrorReason")) return false;
  const json& code = params.contains("responseStatusCode") ? params["responseStatusCode"] : json();
  if (!code.is_number_integer() || code.get<std::int64_t>() < 0 || code.get<std::int64_t>() > 999 ||
      !is_failed_load_status(static_cast<std::uint32_t>(code.get<std::int64_t>())))
    return false;
  // Reported once, here: the engine's later events of this request (its
  // answer, its end) are no news.
  m_failed_answer = params.value("networkId", "");
  const std::string address = params.value("request", json::object()).value("url", "");
  const auto program = program_url(address, m_app.context());
  m_main_load_failed = true;
  // No handler took it: the body is the site's own error page, and shows.
  if (!m_engine->navigation_failed(program ? program->href() : address, engine::WebErrorStatus::Unknown))
    return false;
  if (m_gone) return true;
  // The handler has sent the window elsewhere, which already ends this
  // load in the engine; the answer is dropped all the same, so that it
  // never commits, whatever became of that navigation.
  if (m_pending_address == address) m_pending_address.clear();
  send_on(session, "Fetch.failRequest", {{"requestId", params.value("requestId", "")}, {"errorReason", "Aborted"}});
  return true;
}

}  // namespace velmoria::shell::chromium
