// A window of the program's own across a restart of the browser: what the
// window keeps (its label, attributes, handlers, engine settings, frame
// policy, last place and size) and what went with the browser (its target,
// sessions, frames, contexts, the origins' grants, its X window).
#include <glib.h>

#include <utility>

#include "shell/chromium/asset_origin.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"

namespace velmoria::shell::chromium {

void ShellWindow::engine_restarting(bool offline) {
  if (m_gone) return;
  // The page it was loading, else where the program sent it last if the
  // browser never began that, else the one it showed, else where the
  // program last sent it; never the first page (the splash), which only
  // starts a window.
  std::optional<url::Url> page;
  if (!m_pending_address.empty() && m_pending_address != m_first_address)
    page = program_url(m_pending_address, m_app.context());
  if (!page && m_program_ask_unseen && m_program_asked &&
      engine_address(*m_program_asked, m_app.context()) != m_first_address)
    page = m_program_asked;
  m_program_ask_unseen = false;
  if (!page && m_committed_page && engine_address(*m_committed_page, m_app.context()) != m_first_address)
    page = m_committed_page;
  if (!page && m_program_asked && engine_address(*m_program_asked, m_app.context()) != m_first_address)
    page = m_program_asked;
  // A restart within a restart keeps what the first one was to give back.
  if (!m_restarting || page) m_restore_page = std::move(page);
  m_restore_offline = offline;
  if (!m_restarting) m_restore_maximized = m_bounds.state == "maximized";
  m_restarting = true;

  // Comes back where it was, as the window-state component last saw it.
  if (m_have_normal_bounds && !m_related) {
    m_attributes.position = LogicalPosition{static_cast<double>(m_normal_bounds.left),
                                            static_cast<double>(m_normal_bounds.top)};
    m_attributes.inner_size = LogicalSize{static_cast<double>(m_normal_bounds.width),
                                          static_cast<double>(m_normal_bounds.height)};
    m_attributes.center = false;
  }

  // Until the new browser's window reports, the window is where it is
  // being put (its attributes): the new window's first bounds are the
  // browser's default, no move or resize of the window's own.
  m_have_bounds = false;
  if (m_poll_source) g_source_remove(m_poll_source);
  m_poll_source = 0;
  if (m_move_source) g_source_remove(m_move_source);
  m_move_source = 0;
  m_session.clear();
  m_target_id.clear();
  m_frame_sessions.clear();
  m_window_id.reset();
  m_ready = false;
  m_x_window = 0;
  m_frames.clear();
  m_frame_parents.clear();
  m_frame_sessions_by_id.clear();
  m_contexts.clear();
  m_choosers_kept.clear();
  m_requested_navigations.clear();
  m_main_requests.clear();
  m_open_requests.clear();
  m_adjustment_scripts.clear();
  // The new browser has granted nothing yet: each origin is decided again.
  m_permission_origins.clear();
  m_reading_hints = false;
  m_pending_address.clear();
  m_answered_request.clear();
  m_main_load_failed = false;
  ++m_renderer_check;
  m_page_fullscreen = false;
  m_have_before_fullscreen = false;
  m_settling = false;
  m_settle_pending = 0;
  m_until_mapped.clear();
  m_running_until_mapped = false;
  m_map_wait_over = false;
  m_poll_in_flight = false;
  m_close_asked_bounds = false;
  // The engine routines that come now wait for the page, as at the start.
  m_first_page_shown = false;
}

bool ShellWindow::resume_after_restart() {
  if (!m_restarting) return false;
  m_restarting = false;
  if (m_restore_maximized) (void)maximize();
  m_restore_maximized = false;
  const std::optional<url::Url> page = std::exchange(m_restore_page, std::nullopt);
  const bool offline = std::exchange(m_restore_offline, false);
  if (!page) return false;
  // The first page was left before: going back to it is refused.
  m_left_first_page = true;
  if (offline && m_engine && m_engine->navigation_failed(page->href(), engine::WebErrorStatus::UnexpectedError))
    return true;
  (void)navigate(*page);
  return true;
}

}  // namespace velmoria::shell::chromium
