// What a window does when the engine process behind its page has ended. A
// page that ends its process on every load would be reloaded for ever, so
// ends that follow each other quickly are counted: the CRASH_LOOP_ENDS-th
// end in a row, each within CRASH_LOOP_WINDOW of the one before, is taken as
// a failed load of the page (which the program's handlers answer with the
// offline page and its retry). No engine types: the backend feeds the clock
// and acts on the answer.
#pragma once

#include <chrono>
#include <optional>

namespace velmoria::shell {

inline constexpr int CRASH_LOOP_ENDS = 3;
inline constexpr std::chrono::seconds CRASH_LOOP_WINDOW{30};

class CrashLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts an end of the process at `now` (times from one steady clock).
  // True when this end completes a loop; the count then starts again.
  [[nodiscard]] bool process_ended(Clock::time_point now) noexcept;
  // Ends in a row so far (0 after a loop was reported).
  [[nodiscard]] int quick_ends() const noexcept { return m_quick_ends; }

 private:
  int m_quick_ends = 0;
  std::optional<Clock::time_point> m_last_end;
};

// What the window does after an end of its engine process.
enum class ProcessEndAction {
  Nothing,           // a pop-up's, or one the program asked for
  ReportFailedLoad,  // a loop: the page's load failed
  LoadAgain,         // before the first commit: the load it was making starts again
  Reload,            // the page it showed is loaded again
};

struct ProcessEnd {
  // The window is a pop-up (made in its opener's environment): it has
  // nothing worth showing again.
  bool popup = false;
  // The program itself ended the process.
  bool requested = false;
  // The window's own web view has committed a page.
  bool committed = false;
  // The web view has an address to load (provisional or committed).
  bool has_address = false;
};

// Decides the action; counts the end in `loop` when it is one to count
// (a pop-up's or a requested end is not).
[[nodiscard]] ProcessEndAction after_process_end(CrashLoop& loop, const ProcessEnd& end,
                                                 CrashLoop::Clock::time_point now) noexcept;

}  // namespace velmoria::shell
