// The main frame's loads as the engine reports them: its commits, the
// answers and failures of its document requests, the first page's load,
// and the end of the page's renderer.
#include <cstdint>
#include <utility>

#include "shell/chromium/asset_origin.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"
#include "shell/chromium/web_error_status.h"
#include "shell/crash_loop.h"
#include "shell/failed_response.h"

namespace velmoria::shell::chromium {

using json = nlohmann::json;

namespace {

// How long a page's renderer gets to answer before it counts as gone, when
// a main-frame load was dropped after its answer came (see
// check_renderer_alive).
constexpr std::chrono::milliseconds RENDERER_ANSWER_WAIT{1500};

}  // namespace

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
  // Already told while the answer waited (refuse_failed_answer).
  if (!m_failed_answer.empty() && m_answered_request == m_failed_answer) return;
  const json response = params.value("response", json::object());
  const int status = response.value("status", 0);
  // A main-frame answer with a server error (5xx) is a failed load: the
  // handlers may put their own page in place of the error body. Other
  // statuses (a 404 among them) are the site's own answer and stay. The
  // window's own answers are decided before they commit; this is for one
  // that came past the pause.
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
  const bool reported = found->first == m_failed_answer;
  m_main_requests.erase(found);
  // Its failure was told when its answer was dropped.
  if (reported) return;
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

}  // namespace velmoria::shell::chromium
