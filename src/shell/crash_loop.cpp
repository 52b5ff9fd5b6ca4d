/*
 * Counts engine process ends that follow each other closely and turns each end into the window's
 * next action; the loop count is consulted before either kind of reload is chosen.
 */
#include "shell/crash_loop.h"

namespace velmoria::shell {

bool CrashLoop::process_ended(Clock::time_point now) noexcept {
  if (!m_last_end || now - *m_last_end > CRASH_LOOP_WINDOW) m_quick_ends = 0;
  m_last_end = now;
  // Ends at 0, 20 and 45 seconds count 1, 2 and 3, since each gap is measured from the previous
  // end.
  if (++m_quick_ends < CRASH_LOOP_ENDS) return false;
  m_quick_ends = 0;
  return true;
}

ProcessEndAction after_process_end(CrashLoop& loop, const ProcessEnd& end,
                                   CrashLoop::Clock::time_point now) noexcept {
  if (end.popup || end.requested) return ProcessEndAction::Nothing;
  if (loop.process_ended(now)) return ProcessEndAction::ReportFailedLoad;
  if (!end.committed && end.has_address) return ProcessEndAction::LoadAgain;
  return ProcessEndAction::Reload;
}

}  // namespace velmoria::shell
