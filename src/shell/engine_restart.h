// What the shell does when its whole engine (the browser process that holds
// every window's page) has ended, as opposed to one page's renderer (see
// crash_loop.h). An engine that ends before any window of the program was
// shown never started: the program says so and fails. One that ends later
// is started again with the windows the program made itself (a pop-up of
// the engine that ended is gone); ends that follow each other quickly are
// counted by the crash-loop rule, and a loop gives the main window the
// offline page, or ends the program when even the restarted engine showed
// no window. No engine types: the backend feeds the clock and acts.
#pragma once

#include "shell/crash_loop.h"

namespace velmoria::shell {

enum class EngineEndAction {
  Quit,            // the program is on its way out, or has no window to restore
  StartFailed,     // no window was ever shown: the setup failure, a failure status
  Restart,         // a new engine, each restored window on its last address
  RestartOffline,  // a loop: a new engine, its windows on the offline page
  GiveUp,          // a loop and no window to be had: the failure, a failure status
};

struct EngineEnd {
  // The program is ending (a quit, a signal, the last window closed).
  bool ending = false;
  // A window of the program has been shown on some engine of this run.
  bool window_shown = false;
  // The engine that ended had shown its windows (false for a restarted
  // engine that ended before its windows were back).
  bool windows_back = false;
  // There are windows of the program's own (not pop-ups) to restore.
  bool windows_to_restore = false;
};

// Decides the action; counts the end in `loop` when the engine is to be
// started again (or a loop ends the attempts).
[[nodiscard]] EngineEndAction after_engine_end(CrashLoop& loop, const EngineEnd& end,
                                               CrashLoop::Clock::time_point now) noexcept;

// Whether the action ends the program with a failure status (and the
// setup failure line).
[[nodiscard]] constexpr bool ends_in_failure(EngineEndAction action) noexcept {
  return action == EngineEndAction::StartFailed || action == EngineEndAction::GiveUp;
}

}  // namespace velmoria::shell
