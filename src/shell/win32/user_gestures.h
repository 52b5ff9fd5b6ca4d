// The gestures of requests on WebView2. The engine says whether a person
// asked for a navigation or a new window (IsUserInitiated), but not which
// input it was, and one click keeps that flag on for every request the page
// makes for a few seconds after it. So the requests it flags count as one
// gesture while they follow each other closely: a flagged request more than
// GESTURE_GAP after the previous flagged one is a new input. A burst of
// requests after one click then shares one gesture, as on the engines that
// report the input itself (shell/request_origin.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "shell/request_origin.h"

namespace velmoria::shell::win32 {

inline constexpr std::chrono::milliseconds GESTURE_GAP{1000};

class EngineGestures {
 public:
  using Clock = std::chrono::steady_clock;

  // The gesture of a request at `now` (times from one steady clock): 0 when
  // the engine does not flag it.
  [[nodiscard]] std::uint64_t gesture_for(bool user_initiated, Clock::time_point now) noexcept {
    if (!user_initiated) return 0;
    if (!m_last || now - *m_last > GESTURE_GAP || m_inputs.latest() == 0) (void)m_inputs.note_input();
    m_last = now;
    return m_inputs.latest();
  }
  // The number of the latest gesture (0: none yet).
  [[nodiscard]] std::uint64_t latest() const noexcept { return m_inputs.latest(); }

 private:
  InputGestures m_inputs;
  std::optional<Clock::time_point> m_last;
};

}  // namespace velmoria::shell::win32
