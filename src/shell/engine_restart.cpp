/*
 * Sorts one engine end by early returns; only an end that passes the first three checks reaches
 * process_ended, so the others leave `loop` untouched.
 */
#include "shell/engine_restart.h"

namespace velmoria::shell {

EngineEndAction after_engine_end(CrashLoop& loop, const EngineEnd& end, CrashLoop::Clock::time_point now) noexcept {
  if (end.ending) return EngineEndAction::Quit;
  if (!end.window_shown) return EngineEndAction::StartFailed;
  if (!end.windows_to_restore) return EngineEndAction::Quit;
  if (!loop.process_ended(now)) return EngineEndAction::Restart;
  return end.windows_back ? EngineEndAction::RestartOffline : EngineEndAction::GiveUp;
}

}  // namespace velmoria::shell
